// The "Level Forces" progress window "RelliskLeveling": the levelling thread runs while the window
// shows the string in hand and the count done; Stop ends it between or inside a search.

#include "ui/win32/dialogs.h"

#include <commctrl.h>

#include <memory>
#include <thread>

#include "ui/level_forces.h"
#include "ui/mailbox.h"

namespace rellisk {

namespace {

constexpr UINT kProgressText = WM_APP + kAppLevellingProgress;
constexpr UINT kLevellingDone = WM_APP + kAppLevellingDone;

// What the levelling thread reports: the string in hand (done < 0) or the count done.
struct Progress {
  int done;
  std::string text;
};

// `window` points at the dialog's handle, set before the levelling thread starts.
bool wakeDialog(void* window) {
  HWND dialog = *static_cast<HWND*>(window);
  return dialog && PostMessageW(dialog, kProgressText, 0, 0);
}

std::string countText(int done, int total) {
  return std::to_string(done) + " of " + std::to_string(total) + " strings";
}

}  // namespace

void runLevelForces(App& app, bool all) {
  auto job = std::make_unique<LevelJob>();
  if (!prepareLevelForces(app.program, all, *job)) return;
  const int total = static_cast<int>(job->items.size());
  ModalDialog d;
  d.app = &app;
  std::thread worker;
  bool finished = false;
  HWND reportsTo = nullptr;
  Mailbox<Progress> reports(wakeDialog, &reportsTo);
  d.handle = [&](ModalDialog& dialog, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
    if (message == kProgressText) {
      while (std::unique_ptr<Progress> report = reports.take()) {
        if (report->done < 0) SetDlgItemTextW(dialog.window, kLevelCurrent, wide(report->text).c_str());
        else {
          SendDlgItemMessageW(dialog.window, kLevelBar, PBM_SETPOS, report->done, 0);
          SetDlgItemTextW(dialog.window, kLevelCount, wide(report->text).c_str());
        }
      }
      return true;
    }
    if (message == kLevellingDone) {
      finished = true;
      dialog.end(true);
      return true;
    }
    if ((message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) || message == WM_CLOSE) {
      job->stop = true;  // the window closes once the thread has ended
      EnableWindow(GetDlgItem(dialog.window, IDOK), FALSE);
      return true;
    }
    return false;
  };
  runModal(d, L"RelliskLeveling", "Level Forces", 360, 140, [&](ModalDialog& dialog) {
    dialog.add(WC_STATICW, SS_LEFT, "Leveling Forces", 16, 14, 328, 20, 0, app.bold);
    HWND bar = dialog.add(PROGRESS_CLASSW, 0, "", 16, 44, 328, 18, kLevelBar);
    SendMessageW(bar, PBM_SETRANGE32, 0, total);
    dialog.add(WC_STATICW, SS_LEFT | SS_ENDELLIPSIS, "", 16, 70, 200, 20, kLevelCurrent);
    dialog.add(WC_STATICW, SS_RIGHT, countText(0, total), 216, 70, 128, 20, kLevelCount);
    dialog.focus = dialog.add(WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP, "Stop", 260, 100, 84, 26, IDOK);
    HWND window = dialog.window;
    reportsTo = window;
    auto post = [&reports](int done, std::string text) {
      reports.post(std::make_unique<Progress>(Progress{done, std::move(text)}));
    };
    LevelProgress progress{[post](std::string_view text) { post(-1, std::string(text)); },
                           [post, total](int done, std::string_view) { post(done, countText(done, total)); }};
    worker = std::thread([&job, progress, window] {
      levelStrings(*job, progress);
      PostMessageW(window, kLevellingDone, 0, 0);
    });
  });
  if (!finished && worker.joinable()) job->stop = true;
  if (worker.joinable()) worker.join();
  reports.close();  // what the window did not show is freed
  finishLevelForces(app.program, *job);
}

}  // namespace rellisk
