#include "apps/rules/log_viewer_choice.h"

#include "platform/codepage.h"

namespace orlaven::ui {
namespace {

constexpr unsigned kGbkCodePage = 936;
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

LogViewerPlan chooseLogViewer(const LogViewerSituation& situation) {
  LogViewerPlan plan;
  // An elevated viewer would be an administrator's editor on the user's desk
  // (its File > Open reaches everything). Only a desktop shell can start one
  // with the user's own token; without it (no interactive session, no shell)
  // the viewer starts as before.
  plan.throughShell = situation.elevated && situation.desktopShell;
  plan.utf8Copy = situation.ansiCodePage != kGbkCodePage;
  plan.copyBesideLog = plan.utf8Copy && situation.elevated;
  return plan;
}

std::string utf8CopyOfLog(std::string_view gbkLog) {
  return kUtf8ByteOrderMark + platform::gbkToUtf8(gbkLog);
}

}  // namespace orlaven::ui
