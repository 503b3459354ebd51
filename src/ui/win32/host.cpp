// What only a window can do for the program's logic: questions, warnings, file dialogs, repaints,
// the dialogs, the tool windows and closing.

#include "ui/win32/tool_window.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cwchar>

#include "ui/soundboards_window.h"

namespace rellisk {

namespace {

App& of(void* user) { return *static_cast<App*>(user); }

int ask(App& app, const std::string& text, UINT flags) {
  return MessageBoxW(app.main.load(), wide(text).c_str(), L"Rellisk", flags);
}

// A file dialog of `owner` with `filter` (pairs of zero-terminated texts), a default extension and
// flags: the chosen paths, several where OFN_ALLOWMULTISELECT lets the user pick more than one.
std::vector<std::filesystem::path> runFileDialog(HWND owner, bool save, const wchar_t* filter, DWORD filterSize,
                                                 const wchar_t* extension, const std::wstring& proposed, DWORD flags) {
  const bool several = (flags & OFN_ALLOWMULTISELECT) != 0;
  std::vector<wchar_t> path(several ? 32768 : MAX_PATH, L'\0');
  lstrcpynW(path.data(), proposed.c_str(), static_cast<int>(path.size()));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  std::wstring filters(filter, filterSize);
  dialog.lpstrFilter = filters.c_str();
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrDefExt = extension;
  // Documents are never opened read-only, so the dialog does not offer it.
  dialog.Flags = flags | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return {};
  // Several names come as the folder and then each name, each ending in a zero, and a zero after all.
  std::filesystem::path first(path.data());
  const wchar_t* name = path.data() + wcslen(path.data()) + 1;
  if (!several || !*name) return {first};
  std::vector<std::filesystem::path> chosen;
  for (; *name; name += wcslen(name) + 1) chosen.push_back(first / name);
  return chosen;
}

std::optional<std::filesystem::path> chooseFile(App& app, bool save, const wchar_t* filter, DWORD filterSize,
                                                const wchar_t* extension, const std::wstring& proposed, DWORD flags) {
  std::vector<std::filesystem::path> chosen = runFileDialog(app.main.load(), save, filter, filterSize, extension,
                                                            proposed, flags);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

// "Soundboards (*.soundboard)" with its pattern.
std::wstring soundboardFilter() {
  return wide(std::string(kSoundboardFilter)) + L'\0' + L"*." + wide(std::string(kSoundboardExtension)) + L'\0';
}

constexpr wchar_t kVoicingFilter[] = L"Rellisk voicing (*.voicing)\0*.voicing\0All files (*.*)\0*.*\0";
// The same without "All files".
constexpr DWORD kVoicingOnly = sizeof L"Rellisk voicing (*.voicing)\0*.voicing\0" / sizeof(wchar_t) - 1;
constexpr wchar_t kWavFilter[] = L"WAV audio (*.wav)\0*.wav\0";
constexpr wchar_t kImageFilter[] =
    L"Images (*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.tif;*.tiff)\0*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.tif;*.tiff\0";

}  // namespace

void messageBox(const App* app, const std::string& text, UINT flags, const char* title) {
  MessageBoxW(app ? app->main.load() : nullptr, wide(text).c_str(), wide(title).c_str(), flags);
}

std::vector<std::filesystem::path> chooseSoundboardFiles(HWND owner) {
  std::wstring filter = soundboardFilter();
  return runFileDialog(owner, false, filter.c_str(), static_cast<DWORD>(filter.size()),
                       wide(std::string(kSoundboardExtension)).c_str(), L"",
                       OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT);
}

std::optional<std::filesystem::path> chooseSoundboardExportPath(HWND owner, const std::string& proposed) {
  std::wstring filter = soundboardFilter();
  std::vector<std::filesystem::path> chosen =
      runFileDialog(owner, true, filter.c_str(), static_cast<DWORD>(filter.size()),
                    wide(std::string(kSoundboardExtension)).c_str(), wide(proposed), OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

std::optional<std::filesystem::path> chooseImageFile(App& app) {
  return chooseFile(app, false, kImageFilter, sizeof kImageFilter / sizeof(wchar_t), nullptr, L"",
                    OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
}

void fillHost(App& app) {
  WindowHost& host = app.program.host;
  host.user = &app;
  host.askYesNoCancel = [](void* user, const std::string& question) {
    int answer = ask(of(user), question, MB_YESNOCANCEL | MB_ICONQUESTION);
    return answer == IDYES ? Answer::yes : answer == IDNO ? Answer::no : Answer::cancel;
  };
  host.askOkCancel = [](void* user, const std::string& question) {
    return ask(of(user), question, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  };
  host.warn = [](void* user, const std::string& title, const std::string& text) {
    messageBox(&of(user), text, MB_ICONWARNING, title.c_str());
  };
  host.chooseOpenPath = [](void* user) {
    return chooseFile(of(user), false, kVoicingFilter, sizeof kVoicingFilter / sizeof(wchar_t), L"voicing", L"",
                      OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
  };
  host.chooseSavePath = [](void* user, const std::filesystem::path& proposed) {
    return chooseFile(of(user), true, kVoicingFilter, kVoicingOnly, L"voicing", proposed.wstring(),
                      OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  };
  host.chooseRecordingPath = [](void* user) {
    return chooseFile(of(user), true, kWavFilter, sizeof kWavFilter / sizeof(wchar_t), L"wav", L"Recording.wav",
                      OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  };
  host.refresh = [](void* user, RefreshKinds what) { refreshViews(of(user), what); };
  host.show = [](void* user, Panel panel) {
    if (!openToolWindow(of(user), panel)) showDialog(of(user), panel);
  };
  host.canShow = [](void*, Panel panel) { return dialogShows(panel) || isToolPanel(panel); };
  host.openAddress = [](void*, const std::string& address) {
    ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };
  host.close = [](void* user) { PostMessageW(of(user).main.load(), WM_CLOSE, 0, 0); };
}

}  // namespace rellisk
