// The session panels (OrlavenPanel.exe of one program folder, one per
// session) asked to end before their files are replaced or removed, and
// started again afterwards in the sessions that had one. Run by the package's
// deferred actions as SYSTEM (and by /install and /uninstall as an
// administrator); each gives the lines to report.
#pragma once

#include <string>

namespace orlaven::service {

// Writes the marker (service/panel_end_marker.h) with the sessions whose panel
// from `folder` runs, stops the service "Orlaven" so that every panel sees it
// go, and waits up to 15 s for those panels to end; a panel that has not
// ended by then is terminated, since its file must be replaced. With
// `keepMarker` (an upgrade, before the older version is removed) the marker
// stays for startPanels; without (a removal), it is deleted, unless an
// upgrade's fresh marker was there already: then its sessions are kept in it.
std::wstring endPanels(const std::wstring& folder, bool keepMarker);

// Starts OrlavenPanel.exe of `folder` in every session the marker lists, as
// the user logged on there (WTSQueryUserToken, which only SYSTEM may call),
// and deletes the marker. A session without a user now is skipped: its next
// logon starts the panel.
std::wstring startPanels(const std::wstring& folder);

}  // namespace orlaven::service
