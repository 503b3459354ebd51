// The main window "RelliskWindow": its children, their layout, and the messages it takes. Every
// command goes through the command table; the posted application messages arrive here.

#include "ui/win32/app.h"

#include <commctrl.h>
#include <shellapi.h>

#include "devices/audio_output.h"
#include "platform/utf16.h"
#include "play/synth.h"
#include "synth/opencl_device.h"
#include "ui/commands.h"
#include "ui/document_state.h"
#include "ui/main_layout.h"
#include "ui/preview_control.h"
#include "ui/selection.h"

namespace rellisk {

namespace {

// Builds the main window from a table of controls, places them, and routes its messages; it also
// supplies text, scaling and font helpers for the other windows. WM_CREATE makes the controls,
// layOut looks them up by id to place them, and refreshMain updates whatever the refresh bits
// name. Commands from buttons, menus and accelerators meet in onCommand, which passes them to
// dispatchCommand with the control's value. Other threads reach the window through postAppMessage,
// whose messages mainHandle passes to onAppMessage. app.main is set from WM_NCCREATE to
// WM_DESTROY, and posting outside that span fails quietly.
constexpr UINT kStatusIntervalMs = 1000;
constexpr UINT kPreviewIntervalMs = 30;

// One row of the table that createChildren builds from and layOut places by. The id ties the two
// together through GetDlgItem, so it must be unique among the window's children.
struct Child {
  int id;
  Place place;
  const wchar_t* className;
  // Added to the child, visible and tab-stop styles that createChildren gives every row.
  DWORD style;
  const char* text;
  bool bold = false;
};

// The controls are created in this order, which is also the order in which Windows moves the Tab
// focus between them. LVS_OWNERDATA makes the two lists ask for their texts through listNotify.
const Child kChildren[] = {
    {kCtlRecord, Place::record, WC_BUTTONW, BS_PUSHBUTTON, "● Record…"},
    {kCtlFollowKeyboard, Place::followKeyboard, WC_BUTTONW, BS_AUTOCHECKBOX, "Follow Keyboard"},
    {kCtlSympatheticResonance, Place::sympatheticResonance, WC_BUTTONW, BS_AUTOCHECKBOX, "Sympathetic Resonance"},
    {kCtlWaveform, Place::waveformBox, WC_BUTTONW, BS_AUTOCHECKBOX, "Waveform"},
    {kCtlInspector, Place::inspectorBox, WC_BUTTONW, BS_AUTOCHECKBOX, "Inspector"},
    {kOpenCLLabel, Place::openclLabel, WC_STATICW, SS_LEFT | SS_CENTERIMAGE, "OpenCL"},
    {kCtlOpenCLDevice, Place::openclList, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL, ""},
    {kProgressControl, Place::progress, PROGRESS_CLASSW, 0, ""},
    {kRegistersLabel, Place::registersLabel, WC_STATICW, SS_LEFT, "Registers", true},
    {kRegisterList, Place::registerList, WC_LISTVIEWW,
     LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_EDITLABELS | LVS_SHOWSELALWAYS | WS_BORDER, ""},
    {kCtlAddRegister, Place::addRegister, WC_BUTTONW, BS_PUSHBUTTON, "+"},
    {kCtlDeleteRegister, Place::deleteRegister, WC_BUTTONW, BS_PUSHBUTTON, "−"},
    {kStringsLabel, Place::stringsLabel, WC_STATICW, SS_LEFT, "Strings", true},
    {kStringList, Place::stringList, WC_LISTVIEWW,
     LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER, ""},
    {kCtlAddString, Place::addString, WC_BUTTONW, BS_PUSHBUTTON, "+"},
    {kCtlDeleteString, Place::deleteString, WC_BUTTONW, BS_PUSHBUTTON, "−"},
    {kKeyboardControl, Place::keyboard, kPianoClass, 0, ""},
};

// The position of a column is its meaning: cell and keyboardColumnAt take columns 1 to 3 as
// keyboards 0 to 2, so the order here must match them.
const ListColumn kRegisterColumns[] = {
    {"Name", 170, LVCFMT_LEFT}, {"1", 30, LVCFMT_CENTER}, {"2", 30, LVCFMT_CENTER}, {"3", 30, LVCFMT_CENTER}};
// Must keep the order of the array in cell: key, name, mark, frequency. The column without a
// heading holds the mark.
const ListColumn kStringColumns[] = {
    {"Key", 40, LVCFMT_RIGHT}, {"Name", 70, LVCFMT_LEFT}, {"", 26, LVCFMT_CENTER}, {"Frequency", 110, LVCFMT_RIGHT}};

// Entries are added in device order to an unsorted box, so an entry's position is its device
// index. commandValue and the toolbar refresh rely on that.
void fillDeviceList(HWND list) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < openCLDeviceCount(); ++i)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(openCLDeviceLabel(i)).c_str()));
  SendMessageW(list, CB_SETCURSEL, currentOpenCLDevice(), 0);
  // After the entries are in, since the width comes from their texts.
  fitDropDown(list);
}

void createChildren(App& app, HWND window) {
  for (const Child& child : kChildren) {
    // Created with no size, as layOut gives each control its place. For a child window the menu
    // argument carries the control id. The App goes along as the creation parameter.
    HWND control = CreateWindowExW(0, child.className, wide(child.text).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | child.style, 0, 0, 0, 0, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(child.id)), app.instance, &app);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(child.bold ? app.bold : app.font), FALSE);
  }
  // Kept out of kChildren because it starts hidden, without WS_VISIBLE; layOut shows it when the
  // layout calls for it.
  std::wstring link = wide("No OpenCL device. <a href=\"" + std::string(kOpenCLRuntimeAddress) +
                           "\">Get Intel's OpenCL runtime for CPUs</a>, then start Rellisk again.");
  HWND linkControl = CreateWindowExW(0, WC_LINK, link.c_str(), WS_CHILD | WS_TABSTOP, 0, 0, 0, 0, window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCtlOpenCLLink)), app.instance,
                                     nullptr);
  SendMessageW(linkControl, WM_SETFONT, reinterpret_cast<WPARAM>(app.font), FALSE);
  // layOut and refreshStatus return at once while app.status is null, so size messages that come
  // before this point do nothing.
  app.status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusControl)), app.instance, nullptr);
  SendMessageW(app.status, WM_SETFONT, reinterpret_cast<WPARAM>(app.font), FALSE);
  app.progress = GetDlgItem(window, kProgressControl);
  app.registers = GetDlgItem(window, kRegisterList);
  app.strings = GetDlgItem(window, kStringList);
  app.piano = GetDlgItem(window, kKeyboardControl);
  app.inspector = kInspectorView.create(app, window);
  app.waveform = kWaveformView.create(app, window);
  app.caseView = kCaseView.create(app, window);
  addColumns(app, app.registers, kRegisterColumns);
  addColumns(app, app.strings, kStringColumns);
  fillDeviceList(GetDlgItem(window, kCtlOpenCLDevice));
  // These two boxes follow the view settings and are set once here; the toolbar's other boxes are
  // set by refreshMain.
  CheckDlgButton(window, kCtlWaveform, app.program.view.waveform ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, kCtlInspector, app.program.view.inspector ? BST_CHECKED : BST_UNCHECKED);
}

// The value a control's command carries: a check box's state, the chosen device; 0 otherwise.
int commandValue(HWND window, int id, int code) {
  HWND control = GetDlgItem(window, id);
  // A menu command with no control of the same id carries 0.
  if (!control) return 0;
  if (id == kCtlOpenCLDevice) return code == CBN_SELCHANGE ? static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)) : -1;
  // An automatic check box has already flipped when its click is reported, so this is the new
  // state.
  return IsDlgButtonChecked(window, id) == BST_CHECKED ? 1 : 0;
}

void onCommand(App& app, HWND window, int id, int code) {
  // The device list speaks only when the choice changes.
  if (id == kCtlOpenCLDevice && code != CBN_SELCHANGE) return;
  dispatchCommand(app.program, id, commandValue(window, id, code));
}

void onDrop(App& app, HDROP drop) {
  const std::vector<std::filesystem::path> files = droppedFiles(drop);
  // Only the first dropped file is opened, and only after the user agrees to give up unsaved
  // changes; with no files nobody is asked.
  if (!files.empty() && confirmDiscard(app.program)) openDocumentFile(app.program, files[0]);
}

void onPreviewResults(App& app) {
  // Empties the queue, since several results may be waiting when one message arrives. The messages
  // for those already taken then find the queue empty and do nothing.
  while (std::unique_ptr<PreviewResult> result = app.previews.take()) {
    receivePreview(app.program, std::move(*result));
    resetWaveform(app);
  }
}

void onAppMessage(App& app, int message, WPARAM first) {
  switch (message) {
    case kAppKeySignature:  // the engine took it on the MIDI thread already
      // Drained like the preview results, so that changes are applied in the order in which the
      // queue gives them.
      while (std::unique_ptr<MidiKeySignature> change = app.keySignatures.take())
        changeKey(app.program, app.keyChanges, change->key, change->source);
      break;
    case kAppKeysHeld:
      repaintKeyboard(app);
      break;
    case kAppPreviewResult:
      onPreviewResults(app);
      break;
    case kAppMidiKey:
      // The message carries the key number itself, so no queue is needed.
      refreshViews(app, followKeyboard(app.program, static_cast<int>(first)));
      break;
    case kAppMidiInputs:
      refreshViews(app, kRefreshStatus | kRefreshMidiInputs);
      break;
    default:  // render status
      refreshStatus(app);
  }
}

LRESULT mainHandle(App& app, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The range test needs kAppRenderStatus to stay the lowest and kAppMidiKey the highest of these
  // messages; one numbered outside it would fall through to the default handling.
  if (message >= WM_APP + kAppRenderStatus && message <= WM_APP + kAppMidiKey) {
    onAppMessage(app, static_cast<int>(message - WM_APP), wParam);
    return 0;
  }
  switch (message) {
    case WM_NCCREATE:
      // Set this early so that the window can be reached while WM_CREATE builds the children. It
      // breaks rather than returns, because the default handling must still answer for creation to
      // go on.
      app.main = window;
      break;
    case WM_CREATE:
      createChildren(app, window);
      SetTimer(window, kStatusTimer, kStatusIntervalMs, nullptr);
      DragAcceptFiles(window, TRUE);
      return 0;
    case WM_SIZE:
      // The bar moves and sizes itself on this message. It goes first because layOut measures the
      // bar's height.
      SendMessageW(app.status, WM_SIZE, 0, 0);
      layOut(app);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {scaled(app, kMinWindowWidth), scaled(app, kMinWindowHeight)};
      return 0;
    }
    case WM_DPICHANGED: {
      // The low and high words both hold the new DPI, so 120 gives 1.25. The scale must be set
      // before the resize, which already lays the window out with it.
      app.scale = HIWORD(wParam) / 96.0;
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // Needed even after the resize above: if the suggested size equals the old one no WM_SIZE
      // comes, yet the scale has changed.
      layOut(app);
      return 0;
    }
    case WM_COMMAND:
      // The low word is the id; the high word is the control's notification code, 0 for a menu or
      // 1 for an accelerator.
      onCommand(app, window, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // A click and the Enter key on the link arrive as different codes; both open it.
      if (header->idFrom == kCtlOpenCLLink && (header->code == NM_CLICK || header->code == NM_RETURN)) {
        dispatchCommand(app.program, kCtlOpenCLLink);
        return 0;
      }
      return listNotify(app, header);
    }
    case WM_INITMENUPOPUP:
      // The items are brought up to date just before a menu opens, so they need no refresh at
      // other times.
      updateMenu(app, app.menu);
      return 0;
    case WM_DROPFILES:
      onDrop(app, reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kStatusTimer) refreshStatus(app);
      // Runs for as long as followWaveform returns true. The first false stops the timer and
      // redraws the inspector and the waveform once, for their resting state.
      if (wParam == kPreviewTimer && !followWaveform(app)) {
        KillTimer(window, kPreviewTimer);
        refreshViews(app, kRefreshInspector | kRefreshWaveform);
      }
      return 0;
    case WM_CLOSE:
      // Returning 0 without destroying keeps the window open; the default handling would close it
      // regardless of the answer.
      if (confirmDiscard(app.program)) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The parent gets WM_DESTROY before its children are destroyed, so their handles still work
      // in the steps below.
      destroyViews(app);
      app.previews.close();
      app.keySignatures.close();
      releaseLinkFonts(window);  // before the children go
      KillTimer(window, kStatusTimer);
      KillTimer(window, kPreviewTimer);
      // From here postAppMessage returns false. The audio, MIDI and render threads are still
      // running at this point, as run stops them after the message loop.
      app.main = nullptr;
      // Ends the message loop in run, which then begins the shut-down.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Without copying the old pixels along: where a list grew over a button's old place, the copy
// would bring the list's rows with the button.
void move(HWND control, const PlaceRect& r) {
  if (!control) return;
  SetWindowPos(control, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  ShowWindow(control, r.shown ? SW_SHOW : SW_HIDE);
}

}  // namespace

LRESULT pianoHandle(App& app, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool registerWindowClasses(HINSTANCE instance) {
  // The first member is the structure's size, which registration requires; the rest starts as
  // zero.
  WNDCLASSEXW main{sizeof main};
  main.lpfnWndProc = windowProc<App, mainHandle>;
  main.hInstance = instance;
  main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour serves as a class brush as its index plus one, so that colour 0 is not taken
  // for no brush.
  main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  main.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), 0));
  main.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  main.lpszClassName = kMainClass;
  // Both classes must exist before the main window is created, because its WM_CREATE makes the
  // piano control. If the first registration fails, the second is not tried.
  return RegisterClassExW(&main) &&
         registerClass(instance, kPianoClass, windowProc<App, pianoHandle>, CS_HREDRAW | CS_VREDRAW, nullptr, IDC_HAND);
}

// Measures the window, lets mainLayout work out the places in pixels and then moves the controls
// there. Called on resizing, on a change of DPI and for kRefreshLayout; it does nothing until the
// status bar exists.
void layOut(App& app) {
  HWND window = app.main.load();
  if (!window || !app.status) return;
  RECT client, bar;
  GetClientRect(window, &client);
  GetWindowRect(app.status, &bar);
  LayoutInputs inputs;
  // A client rectangle starts at 0,0, so right and bottom are the width and the height.
  inputs.width = client.right;
  inputs.height = client.bottom;
  // This rectangle is in screen coordinates, so only the difference is of use.
  inputs.statusHeight = bar.bottom - bar.top;
  inputs.scale = app.scale;
  inputs.openclListed = app.openclListed;
  inputs.waveform = app.program.view.waveform;
  inputs.inspector = app.program.view.inspector;
  MainLayout layout = mainLayout(inputs);
  // The progress bar is left out because move would also show or hide it, and its visibility
  // belongs to refreshStatus. It gets a plain MoveWindow below.
  for (const Child& child : kChildren)
    if (child.id != kProgressControl) move(GetDlgItem(window, child.id), at(layout, child.place));
  move(GetDlgItem(window, kCtlOpenCLLink), at(layout, Place::openclLink));
  move(app.inspector, at(layout, Place::inspector));
  move(app.waveform, at(layout, Place::waveform));
  move(app.caseView, at(layout, Place::caseView));
  const PlaceRect& progress = at(layout, Place::progress);
  MoveWindow(app.progress, progress.x, progress.y, progress.width, progress.height, TRUE);
  std::array<int, 4> edges = statusPartEdges(client.right);
  SendMessageW(app.status, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges.data()));
  // The last step, as the parts must exist before their texts are set.
  refreshStatus(app);
}

// Gathers the render, audio, MIDI and device states and writes them to the bar. It runs on the
// one-second timer, on render messages and after each layout, so it changes only the texts that
// differ.
void refreshStatus(App& app) {
  if (!app.status) return;
  const Program& program = app.program;
  StatusInputs inputs;
  inputs.openclFailed = program.openclFailed;
  inputs.hasDocument = program.state.document.has_value();
  // Without an engine the render status keeps its default value.
  if (program.engine) inputs.render = renderStatus(*program.engine);
  char text[512];
  audioStatusText(app.audio, text, sizeof text);
  inputs.audio = text;
  midiStatusText(app.midiInput, text, sizeof text);
  inputs.midi = text;
  inputs.openclLabel = currentOpenCLLabel();
  std::array<std::string, 4> parts = statusTexts(inputs);
  for (int i = 0; i < 4; ++i) {
    std::wstring part = wide(parts[i]);
    wchar_t shown[512] = L"";
    // The bar's own text is read back for the comparison, so there is no second copy to keep in
    // step, and an unchanged part is not repainted.
    SendMessageW(app.status, SB_GETTEXTW, i, reinterpret_cast<LPARAM>(shown));
    if (part != shown) SendMessageW(app.status, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(part.c_str()));
  }
  // app.progressBar carries the bar's state from one call to the next, so the range and position
  // depend on earlier calls as well as on what remains now.
  ProgressView view = updateProgress(app.progressBar, inputs.hasDocument, inputs.render.remaining);
  if (view.visible) {
    // The range comes first, since the control clamps a position to the range it has.
    SendMessageW(app.progress, PBM_SETRANGE32, 0, view.range);
    SendMessageW(app.progress, PBM_SETPOS, view.position, 0);
  }
  ShowWindow(app.progress, view.visible ? SW_SHOW : SW_HIDE);
  // The marks in the string list show render states too, so they are renewed with the status.
  refreshStringMarks(app);
  refreshInspectorStatus(app);
}

namespace {

constexpr int kMainWidth = 1400;
constexpr int kMainHeight = 900;

HWND createMainWindow(App& app, HWND) {
  // The App pointer travels as the creation parameter. WS_CLIPCHILDREN keeps the window from
  // painting its background over the controls, which would flicker. The size is scaled from 96-DPI
  // units.
  return CreateWindowExW(0, kMainClass, L"Rellisk", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, scaled(app, kMainWidth), scaled(app, kMainHeight), nullptr, app.menu,
                         app.instance, &app);
}

// Each bit is handled on its own, so one call can renew several parts. The bits that reach this
// view are named in kMainView below; a new one must be added there as well as here.
void refreshMain(App& app, RefreshKinds what) {
  HWND window = app.main.load();
  const Program& program = app.program;
  if (what & kRefreshTitle)
    SetWindowTextW(window, wide(windowTitle(program.state.document.has_value(), program.state.modified,
                                            program.state.path))
                               .c_str());
  if (what & kRefreshLists) refreshLists(app);
  if (what & kRefreshButtons)
    for (int id : {kCtlAddRegister, kCtlDeleteRegister, kCtlAddString, kCtlDeleteString})
      EnableWindow(GetDlgItem(window, id), commandEnabled(program, id));
  if (what & kRefreshToolbar) {
    SetDlgItemTextW(window, kCtlRecord, wide(recordButtonText(program)).c_str());
    bool resonance = program.state.document && program.state.document->sympatheticResonanceEnabled;
    // Setting a check or a selection by message sends no click or change notification back, so
    // these updates do not run the commands again.
    CheckDlgButton(window, kCtlSympatheticResonance, resonance ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, kCtlFollowKeyboard, program.view.followKeyboard ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessageW(window, kCtlOpenCLDevice, CB_SETCURSEL, currentOpenCLDevice(), 0);
  }
  if (what & kRefreshLayout) layOut(app);
  if (what & kRefreshKeyboard) repaintKeyboard(app);
  // Starting a timer whose id is already running restarts it, so a second preview does not add a
  // second timer. The WM_TIMER case ends it.
  if (what & kPreviewStarted) SetTimer(window, kPreviewTimer, kPreviewIntervalMs, nullptr);
}

}  // namespace

// Ties the window to the general view handling: how to create it, find its handle, which refresh
// bits concern it, how to refresh it and how to treat its keys.
const View kMainView = {
    createMainWindow,
    [](const App& app) { return app.main.load(); },
    kRefreshTitle | kRefreshLists | kRefreshButtons | kRefreshToolbar | kRefreshLayout | kRefreshKeyboard |
        kPreviewStarted,
    refreshMain,
    [](App& app, MSG& msg) { return dialogKeys(app.main.load(), msg); },
    nullptr,
};

// It has no creation function because createChildren makes the bar along with the other controls.
const View kStatusView = {
    nullptr, [](const App& app) { return app.status; }, kRefreshStatus,
    [](App& app, RefreshKinds) { refreshStatus(app); }, nullptr, nullptr,
};

// Works from other threads because it only queues the message and does not wait. It returns false
// when the window is not there or Windows refuses the message, so a caller can tell that nothing
// will arrive.
bool postAppMessage(App& app, AppMessage message, intptr_t first, void* second) {
  HWND window = app.main.load();
  return window && PostMessageW(window, WM_APP + message, static_cast<WPARAM>(first), reinterpret_cast<LPARAM>(second));
}

std::wstring wide(const std::string& text) { return utf8ToWide<wchar_t>(text); }
// The text must not be null and must end with a null character, as its length is found by reading
// to the end.
std::string narrow(const wchar_t* text) { return wideToUtf8(std::wstring_view(text)); }
// Adding 0.5 before the cut rounds to the nearest pixel: 30 units at 1.25 are 37.5, which gives
// 38.
int scaled(const App& app, int units) { return static_cast<int>(units * app.scale + 0.5); }

// Position and size are in 96-DPI units and are scaled here, so callers must not scale them first.
// A null font means app.font.
HWND addControl(App& app, HWND parent, const wchar_t* cls, DWORD style, const std::string& text, int x, int y, int w,
                int h, int id, HFONT font, DWORD exStyle) {
  HWND control = CreateWindowExW(exStyle, cls, wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, scaled(app, x),
                                 scaled(app, y), scaled(app, w), scaled(app, h), parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app.instance, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : app.font), FALSE);
  return control;
}

namespace {

std::wstring wideText(HWND window) {
  // One character more than the length, for the null that GetWindowTextW writes. The reported
  // length may exceed the real one, so the string is then cut to the count actually copied; an
  // empty window gives an empty string.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

std::string windowText(HWND window) { return narrow(wideText(window).c_str()); }

void setText(HWND window, const std::string& text) {
  if (!window) return;
  const std::wstring shown = wide(text);
  // Writing an equal text again would repaint the control and, in an edit box, move the caret back
  // to the start.
  if (shown != wideText(window)) SetWindowTextW(window, shown.c_str());
}

// Widens the dropped list to its longest entry, so that long names are not cut off by a narrow
// box. It must be called again when the entries change.
void fitDropDown(HWND combo) {
  HDC dc = GetDC(combo);
  // A fresh device context has the system font, so the box's own font is selected for measuring
  // and the old one put back before release.
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
  int widest = 0;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    // Skips empty entries and the negative value that reports an error.
    if (length <= 0) continue;
    // CB_GETLBTEXT also writes the closing null, hence the extra character; the measuring below
    // leaves it out.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(length), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  SelectObject(dc, oldFont);
  ReleaseDC(combo, dc);
  // The entries' margins, the list's border and its scroll bar.
  const int width = widest + 8 + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
  // This is a minimum: the list is never narrower than the box itself, even if the entries are
  // short.
  SendMessageW(combo, CB_SETDROPPEDWIDTH, width, 0);
}

// Takes the font away from every link below the parent, so that none holds one of the program's
// fonts when it is destroyed; run deletes app.font and app.bold itself. It must run while the
// children still exist.
void releaseLinkFonts(HWND parent) {
  // Visits nested children too, so links inside the inspector and other inner windows are reached.
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM) {
        wchar_t cls[32] = L"";
        GetClassNameW(child, cls, 32);
        // Window class names do not depend on case, so the comparison ignores it.
        if (lstrcmpiW(cls, WC_LINK) == 0) SendMessageW(child, WM_SETFONT, 0, FALSE);
        // TRUE lets the enumeration go on to the next window.
        return TRUE;
      },
      0);
}

}  // namespace rellisk
