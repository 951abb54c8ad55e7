// Which way "日 志" starts the viewer, on what text, and the viewing copy's bytes.
#include "apps/rules/log_viewer_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace orlaven::ui {
namespace {

TEST(LogViewerChoiceTest, UnelevatedThroughTheShellOnlyWhenElevatedWithADesktopShell) {
  const struct {
    bool elevated;
    bool desktopShell;
    unsigned codePage;
    LogViewerPlan plan;
  } cases[] = {
      // elevated, shell, ACP       through shell, UTF-8 copy, beside the log
      {true, true, 936, {true, false, false}},     // the classic program on a Chinese desk
      {true, false, 936, {false, false, false}},   // no shell in the session: as before
      {false, true, 936, {false, false, false}},   // already the user's token (the session panel)
      {false, false, 936, {false, false, false}},  //
      // A Western desk: the copy; an elevated program's temporary folder may
      // be another account's (an administrator elevated it for the user).
      {true, true, 1252, {true, true, true}},
      {true, false, 1252, {false, true, true}},
      {false, true, 1252, {false, true, false}},  // the panel: its own temporary folder
      {false,
       true,
       65001,
       {false, true, false}},                 // the "UTF-8 for worldwide language support" option
      {true, true, 950, {true, true, true}},  // Traditional Chinese (Big5)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "elevated " << c.elevated << ", shell " << c.desktopShell
                                    << ", code page " << c.codePage);
    EXPECT_EQ(chooseLogViewer({c.elevated, c.desktopShell, c.codePage}), c.plan);
  }
}

TEST(LogViewerChoiceTest, TheCopyIsUtf8WithAByteOrderMarkAndTheLogsLineEnds) {
  // "[2024年 3月 5日 9时 7分 2秒]:已同步。" in GBK, two lines with CR LF.
  const std::string gbkLine =
      "[2024\xC4\xEA 3\xD4\xC2 5\xC8\xD5 9\xCA\xB1 7\xB7\xD6 "
      "2\xC3\xEB]:\xD2\xD1\xCD\xAC\xB2\xBD\xA1\xA3";
  const std::string utf8Line = "[2024年 3月 5日 9时 7分 2秒]:已同步。";
  EXPECT_EQ(utf8CopyOfLog(gbkLine + "\r\n" + gbkLine + "\r\n"),
            "\xEF\xBB\xBF" + utf8Line + "\r\n" + utf8Line + "\r\n");
  EXPECT_EQ(utf8CopyOfLog(""), "\xEF\xBB\xBF") << "an empty log still opens as UTF-8";
}

}  // namespace
}  // namespace orlaven::ui
