// SPDX-License-Identifier: GPL-2.0-or-later
// What an install puts beside the binary for desktops and software centres: the desktop
// entry and the AppStream metainfo pass their validators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace gulborin {
namespace {

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(InstallData, MetainfoPassesAppstreamValidation) {
  if (!Have("appstreamcli"))
    GTEST_SKIP() << "appstreamcli is not installed (apt-get install appstream)";
  const std::string command = "appstreamcli validate --no-net --pedantic '" GULBORIN_SOURCE_DIR
                              "/data/io.github.gulborin.gulborin.metainfo.xml' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << "run: appstreamcli validate --no-net --pedantic data/*.metainfo.xml";
}

TEST(InstallData, DesktopEntryPassesItsValidator) {
  if (!Have("desktop-file-validate"))
    GTEST_SKIP() << "desktop-file-validate is not installed (apt-get install desktop-file-utils)";
  const std::string command =
      "desktop-file-validate '" GULBORIN_SOURCE_DIR "/data/gulborin.desktop' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "run: desktop-file-validate data/gulborin.desktop";
}

}  // namespace
}  // namespace gulborin
