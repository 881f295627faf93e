// SPDX-License-Identifier: GPL-2.0-or-later
// Writing a small file whole: through a new file beside its place, renamed there, so that a
// failed write (a full disk) leaves no part of it behind and no link in the way, dangling or
// not, is followed. No fsync: for pictures and the window's state, not for the saves.
#pragma once

#include <filesystem>
#include <string_view>

namespace gulborin {

// False with errno's reason; the file's place then holds what it held before.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace gulborin
