// Placeholder: writes a blank font ROM until the Unifont generator lands.
#include <cstdio>
#include <fstream>
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ofstream out(argv[2]);
  out << "#include \"console/font_rom.h\"\nnamespace gulborin {\n"
         "static const unsigned char kBlank[32] = {};\n"
         "const uint8_t* HalfWidthPattern(uint8_t) { return kBlank; }\n"
         "const uint8_t* FullWidthPattern(uint16_t) { return nullptr; }\n}\n";
  return out ? 0 : 1;
}
