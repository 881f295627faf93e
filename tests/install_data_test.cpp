// SPDX-License-Identifier: GPL-2.0-or-later
// What an install puts beside the binary for desktops and software centres: the desktop
// entry and the AppStream metainfo pass their validators, and every document that --help and
// the manual page point at is where an install puts it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace gulborin {
namespace {

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(InstallData, MetainfoPassesAppstreamValidation) {
  if (!Have("appstreamcli"))
    GTEST_SKIP() << "appstreamcli is not installed (apt-get install appstream)";
  // The metainfo as installed: its release is filled in at configure time.
  const std::string command = "appstreamcli validate --no-net --pedantic '" GULBORIN_GENERATED_DIR
                              "/io.github.gulborin.gulborin.metainfo.xml' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << "run: appstreamcli validate --no-net --pedantic " GULBORIN_GENERATED_DIR
         "/io.github.gulborin.gulborin.metainfo.xml";
}

TEST(InstallData, DesktopEntryPassesItsValidator) {
  if (!Have("desktop-file-validate"))
    GTEST_SKIP() << "desktop-file-validate is not installed (apt-get install desktop-file-utils)";
  const std::string command =
      "desktop-file-validate '" GULBORIN_SOURCE_DIR "/data/gulborin.desktop' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "run: desktop-file-validate data/gulborin.desktop";
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The documents a text names: each run of name characters that ends in ".md", with the
// installed documents' folder taken off; a path in another folder is none of ours.
std::set<std::string> DocumentsNamed(const std::string& text) {
  const std::string dir = GULBORIN_DOC_DIR "/";
  const auto in_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == '-';
  };
  std::set<std::string> names;
  for (std::size_t at = 0; (at = text.find(".md", at)) != std::string::npos; at += 3) {
    std::size_t start = at;
    while (start > 0 && in_name(text[start - 1])) --start;
    std::string name = text.substr(start, at + 3 - start);
    if (name.starts_with(dir)) {
      name.erase(0, dir.size());
    } else if (name.starts_with('/')) {
      continue;
    }
    if (name.size() > 3) names.insert(name);
  }
  return names;
}

TEST(InstallData, EveryDocumentHelpAndTheManualNameIsInstalled) {
  std::ifstream manual_file(GULBORIN_GENERATED_DIR "/gulborin.6");
  std::stringstream manual;
  manual << manual_file.rdbuf();
  const std::string help = Output("'" GULBORIN_BINARY "' --help");
  ASSERT_NE(help.find(GULBORIN_DOC_DIR), std::string::npos) << help;

  // --help names them by their whole path; the manual names the rest from the README's folder.
  std::string text = manual.str();
  for (std::size_t at = 0; (at = text.find("\\fI", at)) != std::string::npos;)
    text.replace(at, 3, " ");  // the manual's italics, which would read as part of a name
  std::set<std::string> named = DocumentsNamed(help);
  named.merge(DocumentsNamed(text));
  for (const char* expected :
       {"README.md", "docs/settings.md", "docs/headless.md", "docs/performance.md"})
    EXPECT_TRUE(named.count(expected)) << expected << " is not named:\n" << help << text;

  gulborin::testing::TempDir root("install");
  const std::string build = std::filesystem::path(GULBORIN_GENERATED_DIR).parent_path();
  ASSERT_EQ(std::system(("DESTDIR='" + root.path().string() + "' cmake --install '" + build +
                         "' >/dev/null")
                            .c_str()),
            0);
  const std::filesystem::path docs = root.path() / std::string(GULBORIN_DOC_DIR).substr(1);
  for (const std::string& name : named)
    EXPECT_TRUE(std::filesystem::is_regular_file(docs / name))
        << docs / name << " is not installed";
}

}  // namespace
}  // namespace gulborin
