#include "platform/folder_path.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

using orlaven::platform::fileIn;

// The programs' folder as programFolder() gives it (a drive's root keeps its
// backslash) and as the installer passes it (never a closing backslash).
TEST(FolderPath, OneBackslashBetweenFolderAndFile) {
  const struct {
    const wchar_t* folder;
    const wchar_t* path;
  } cases[] = {
      {L"C:\\Program Files\\Orlaven", L"C:\\Program Files\\Orlaven\\Orlaven.log"},
      {L"C:\\", L"C:\\Orlaven.log"},
      {L"C:", L"C:\\Orlaven.log"},
      {L"\\\\server\\share\\", L"\\\\server\\share\\Orlaven.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileIn(c.folder, L"Orlaven.log"), c.path);
    EXPECT_EQ(fileIn(std::u16string(c.folder, c.folder + std::wcslen(c.folder)), u"Orlaven.log"),
              std::u16string(c.path, c.path + std::wcslen(c.path)));
  }
}

}  // namespace
