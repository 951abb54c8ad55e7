// A file's Windows path in a folder: how the programs name the files that lie
// beside them (each other, Orlaven.cfg, Orlaven.log).
#pragma once

#include <string>
#include <string_view>

namespace orlaven::platform {

// `file` in `folder`: one backslash between them, none added after a folder
// that ends in one already (a drive's root, "C:\").
template <class Char>
std::basic_string<Char> fileInFolder(std::basic_string_view<Char> folder,
                                     std::basic_string_view<Char> file) {
  std::basic_string<Char> path(folder);
  if (path.empty() || path.back() != Char('\\')) path += Char('\\');
  return path += file;
}

inline std::wstring fileIn(std::wstring_view folder, std::wstring_view file) {
  return fileInFolder(folder, file);
}
inline std::u16string fileIn(std::u16string_view folder, std::u16string_view file) {
  return fileInFolder(folder, file);
}

}  // namespace orlaven::platform
