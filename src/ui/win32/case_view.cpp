// The case view "RelliskSoundboard": the main window's middle pane. The portable side builds the
// layout, the picture as a display list, the buttons and every edit; this file replays the list
// with GDI+ into an off-screen bitmap, decodes the reference image, and turns mouse, keys, buttons
// and dropped files into the portable calls.

#include "ui/win32/app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <variant>

// The GDI+ headers expect min and max, which NOMINMAX keeps out of <windows.h>.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "ui/case_edit.h"
#include "ui/case_view.h"

namespace rellisk {

namespace {

constexpr wchar_t kCaseClass[] = L"RelliskSoundboard";
// The platform's decoder is given at most this many characters; a longer path is refused, not cut.
constexpr size_t kMaxImagePath = 260;

struct CasePane {
  App* app = nullptr;
  HWND window = nullptr;
  CaseViewState view;
  ULONG_PTR gdiplus = 0;
  double fontSize = 12;
  // The reference image as last tried: a failed path is not tried again until it changes.
  bool tried = false;
  std::wstring triedPath;
  std::unique_ptr<Gdiplus::Bitmap> image;
};

CasePane* paneOf(HWND window) { return window ? stateOf<CasePane>(window) : nullptr; }

Argb argbOf(COLORREF colour) {
  return 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}
COLORREF colourRef(Argb colour) { return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }
Gdiplus::Color gdiplusColour(Argb colour) { return Gdiplus::Color(colour); }

// The decoded image of `path`, or none when the path is too long or the file is no image.
std::unique_ptr<Gdiplus::Bitmap> decodeImage(const std::wstring& path) {
  if (path.empty() || path.size() > kMaxImagePath) return nullptr;
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(path.c_str());
  if (bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) return nullptr;
  return bitmap;
}
// `path` as tried, with what it gave.
void keepImage(CasePane& pane, const std::wstring& path, std::unique_ptr<Gdiplus::Bitmap> image) {
  pane.tried = true;
  pane.triedPath = path;
  pane.image = std::move(image);
}

// A chosen or dropped file counts only when it decodes; it is then the image tried last, so that
// the document naming it next does not decode it again.
bool takeImage(CasePane& pane, const std::filesystem::path& path) {
  std::unique_ptr<Gdiplus::Bitmap> image = decodeImage(path.wstring());
  if (!image) return false;
  keepImage(pane, path.wstring(), std::move(image));
  return true;
}

// The document's reference image, decoded when its path differs from the one last tried.
Gdiplus::Bitmap* referenceImage(CasePane& pane) {
  const std::optional<Document>& doc = pane.app->program.state.document;
  if (!doc || !doc->hasReferenceImage) return nullptr;
  std::wstring path = wide(doc->windowsPath.value_or(""));
  if (!pane.tried || path != pane.triedPath) keepImage(pane, path, decodeImage(path));
  return pane.image.get();
}

CaseViewEnv envOf(CasePane& pane) {
  RECT client;
  GetClientRect(pane.window, &client);
  App& app = *pane.app;
  CaseViewEnv env = caseViewEnv(app.program, client.right, client.bottom, app.scale);
  env.highlight = argbOf(GetSysColor(COLOR_HIGHLIGHT));
  env.buttonFace = argbOf(GetSysColor(COLOR_BTNFACE));
  env.greyText = argbOf(GetSysColor(COLOR_GRAYTEXT));
  env.fontSize = pane.fontSize;
  if (Gdiplus::Bitmap* image = referenceImage(pane)) {
    env.imageLoaded = true;
    env.imagePixelWidth = static_cast<int>(image->GetWidth());
    env.imagePixelHeight = static_cast<int>(image->GetHeight());
  }
  return env;
}

std::optional<CaseLayout> layoutOf(CasePane& pane, const CaseViewEnv& env) {
  const std::optional<Document>& doc = pane.app->program.state.document;
  return doc ? buildCaseLayout(*doc, pane.view, env) : std::nullopt;
}

// ---- Replaying the display list ----

Gdiplus::PointF pointOf(const DisplayList& list, Space space, Vec2 p) {
  Vec2 c = toClient(list, space, p);
  return {static_cast<Gdiplus::REAL>(c.x), static_cast<Gdiplus::REAL>(c.y)};
}

void drawPath(Gdiplus::Graphics& g, const DisplayList& list, const PathItem& item) {
  Gdiplus::GraphicsPath path;
  for (const Figure& figure : item.figures) {
    path.StartFigure();
    Gdiplus::PointF at = pointOf(list, item.space, figure.start);
    for (const PathStep& step : figure.steps) {
      Gdiplus::PointF end = pointOf(list, item.space, step.end);
      if (step.curved) {
        path.AddBezier(at, pointOf(list, item.space, step.control1), pointOf(list, item.space, step.control2), end);
      } else {
        path.AddLine(at, end);
      }
      at = end;
    }
    if (figure.closed) path.CloseFigure();
  }
  if (alphaOf(item.fill) > 0) {
    Gdiplus::SolidBrush brush(gdiplusColour(item.fill));
    g.FillPath(&brush, &path);
  }
  if (alphaOf(item.stroke) > 0) {
    Gdiplus::Pen pen(gdiplusColour(item.stroke), static_cast<Gdiplus::REAL>(drawnPixels(item.width, list.scale)));
    bool round = item.cap == LineCap::round;
    pen.SetLineCap(round ? Gdiplus::LineCapRound : Gdiplus::LineCapFlat, round ? Gdiplus::LineCapRound : Gdiplus::LineCapFlat,
                   round ? Gdiplus::DashCapRound : Gdiplus::DashCapFlat);
    pen.SetLineJoin(item.join == LineJoin::round ? Gdiplus::LineJoinRound : Gdiplus::LineJoinMiter);
    g.DrawPath(&pen, &path);
  }
}

void drawMark(Gdiplus::Graphics& g, const DisplayList& list, const MarkItem& item) {
  Gdiplus::PointF centre = pointOf(list, item.space, item.centre);
  auto size = static_cast<Gdiplus::REAL>(drawnPixels(item.size, list.scale));
  Gdiplus::RectF box(centre.X - size / 2, centre.Y - size / 2, size, size);
  bool square = item.shape == MarkShape::square;
  if (alphaOf(item.fill) > 0) {
    Gdiplus::SolidBrush brush(gdiplusColour(item.fill));
    if (square) g.FillRectangle(&brush, box);
    else g.FillEllipse(&brush, box);
  }
  if (alphaOf(item.outline) > 0 && item.outlineWidth > 0) {
    Gdiplus::Pen pen(gdiplusColour(item.outline), static_cast<Gdiplus::REAL>(item.outlineWidth));
    if (square) g.DrawRectangle(&pen, box);
    else g.DrawEllipse(&pen, box);
  }
}

// Text goes through GDI, in the program's interface font, on the same bitmap.
void drawText(Gdiplus::Graphics& g, HFONT font, const TextItem& item) {
  HDC dc = g.GetHDC();
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colourRef(item.colour));
  RECT box{static_cast<LONG>(item.left), static_cast<LONG>(item.top), static_cast<LONG>(item.right),
           static_cast<LONG>(item.bottom)};
  UINT align = item.align == TextAlign::centre ? DT_CENTER : DT_LEFT;
  DrawTextW(dc, wide(item.text).c_str(), -1, &box, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  g.ReleaseHDC(dc);
}

void drawImage(Gdiplus::Graphics& g, const DisplayList& list, const ImageItem& item, Gdiplus::Bitmap* image) {
  if (!image) return;
  Gdiplus::PointF topLeft = pointOf(list, Space::plan, {item.x, item.y});
  Gdiplus::PointF bottomRight = pointOf(list, Space::plan, {item.x + item.width, item.y + item.height});
  g.DrawImage(image, Gdiplus::RectF(topLeft.X, topLeft.Y, bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y));
}

void replay(HDC dc, const DisplayList& list, HFONT font, Gdiplus::Bitmap* image) {
  Gdiplus::Graphics g(dc);
  g.Clear(gdiplusColour(list.background));
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  for (const DisplayItem& entry : list.items) {
    std::visit(
        [&](const auto& item) {
          using Item = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<Item, PathItem>) drawPath(g, list, item);
          else if constexpr (std::is_same_v<Item, MarkItem>) drawMark(g, list, item);
          else if constexpr (std::is_same_v<Item, TextItem>) drawText(g, font, item);
          else drawImage(g, list, item, image);
        },
        entry);
  }
}

void paint(CasePane& pane, HDC target) {
  CaseViewEnv env = envOf(pane);
  std::optional<CaseLayout> layout = layoutOf(pane, env);
  const std::optional<Document>& doc = pane.app->program.state.document;
  DisplayList list = paintCaseView(doc ? &*doc : nullptr, layout ? &*layout : nullptr, pane.view, env);
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, list.clientWidth, list.clientHeight);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  replay(dc, list, pane.app->font, pane.image.get());
  BitBlt(target, 0, 0, list.clientWidth, list.clientHeight, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// ---- Buttons ----

struct ButtonKind {
  int id;
  DWORD style;
  bool text = false;  // a static text, not a button
};
constexpr ButtonKind kButtonKinds[] = {
    {kCaseEditCurves, BS_AUTOCHECKBOX | BS_PUSHLIKE},
    {kCaseFit, BS_PUSHBUTTON},
    {kCaseLayOutAgain, BS_PUSHBUTTON},
    {kCaseCornerOrSmooth, BS_PUSHBUTTON},
    {kCaseAddPoint, BS_PUSHBUTTON},
    {kCaseDeletePoint, BS_PUSHBUTTON},
    {kCaseFitStrings, BS_PUSHBUTTON},
    {kCaseAdjustGauges, BS_AUTOCHECKBOX},
    {kCaseImageMissing, SS_LEFT | SS_CENTERIMAGE, true},
    {kCaseChooseImage, BS_PUSHBUTTON},
    {kCaseRemoveImage, BS_PUSHBUTTON},
};

void createButtons(const CasePane& pane) {
  for (const ButtonKind& kind : kButtonKinds) {
    DWORD style = WS_CHILD | kind.style | (kind.text ? 0 : WS_TABSTOP);
    HWND control = CreateWindowExW(0, kind.text ? WC_STATICW : WC_BUTTONW, L"", style, 0, 0, 0, 0, pane.window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kind.id)), pane.app->instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(pane.app->font), FALSE);
  }
}

void placeButtons(CasePane& pane, const CaseViewEnv& env) {
  std::optional<CaseLayout> layout = layoutOf(pane, env);
  const std::optional<Document>& doc = pane.app->program.state.document;
  bool imageMissing = doc && doc->hasReferenceImage && !env.imageLoaded;
  for (const CaseButton& b : caseButtons(pane.app->program, layout ? &*layout : nullptr, pane.view, env, imageMissing)) {
    HWND control = GetDlgItem(pane.window, b.id);
    if (!control) continue;
    setText(control, b.text);
    SetWindowPos(control, nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
    EnableWindow(control, b.enabled);
    if (b.id == kCaseEditCurves || b.id == kCaseAdjustGauges)
      SendMessageW(control, BM_SETCHECK, b.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    ShowWindow(control, b.visible ? SW_SHOWNA : SW_HIDE);
  }
}

// The view after any change: selections checked against the document, buttons placed, repainted.
void refreshPane(CasePane& pane) {
  CaseViewEnv env = envOf(pane);
  checkCaseView(pane.app->program, pane.view, env);
  placeButtons(pane, env);
  InvalidateRect(pane.window, nullptr, FALSE);
}

// A mouse action changed the view: its buttons and picture follow. A change of the document comes
// back through the view's refresh.
void changedIf(CasePane& pane, bool changed) {
  if (!changed) return;
  placeButtons(pane, envOf(pane));
  InvalidateRect(pane.window, nullptr, FALSE);
}

std::optional<std::filesystem::path> chosenImage(CasePane& pane) {
  std::optional<std::filesystem::path> path = chooseImageFile(*pane.app);
  return path && takeImage(pane, *path) ? path : std::nullopt;
}

// The pane's commands by button: each returns whether the view or the document changed.
struct PaneCommand {
  int id;
  bool (*run)(CasePane& pane, const CaseViewEnv& env);
};
constexpr PaneCommand kPaneCommands[] = {
    {kCaseEditCurves, [](CasePane& p, const CaseViewEnv& env) { return toggleEditCurves(p.app->program, p.view, env); }},
    {kCaseFit, [](CasePane& p, const CaseViewEnv&) { return fitCaseView(p.view); }},
    {kCaseLayOutAgain, [](CasePane& p, const CaseViewEnv& env) { return layOutAgain(p.app->program, p.view, env); }},
    {kCaseCornerOrSmooth,
     [](CasePane& p, const CaseViewEnv& env) { return toggleSelectedCorner(p.app->program, p.view, env); }},
    {kCaseAddPoint, [](CasePane& p, const CaseViewEnv& env) { return addCasePoint(p.app->program, p.view, env); }},
    {kCaseDeletePoint, [](CasePane& p, const CaseViewEnv& env) { return deleteCasePoint(p.app->program, p.view, env); }},
    {kCaseFitStrings,
     [](CasePane& p, const CaseViewEnv& env) { return fitRegisterStrings(p.app->program, p.view, env); }},
    {kCaseAdjustGauges,
     [](CasePane& p, const CaseViewEnv&) {
       setAdjustGauges(IsDlgButtonChecked(p.window, kCaseAdjustGauges) == BST_CHECKED);
       return true;
     }},
    {kCaseChooseImage,
     [](CasePane& p, const CaseViewEnv&) {
       std::optional<std::filesystem::path> image = chosenImage(p);
       return image && chooseReferenceImage(p.app->program, *image);
     }},
    {kCaseRemoveImage,
     [](CasePane& p, const CaseViewEnv& env) { return removeReferenceImage(p.app->program, p.view, env); }},
};

void onCommand(CasePane& pane, int id, int code) {
  if (code != BN_CLICKED) return;
  for (const PaneCommand& command : kPaneCommands) {
    if (command.id != id) continue;
    // Every command is followed by a refresh: a failed one can leave a check box out of step.
    command.run(pane, envOf(pane));
    refreshPane(pane);
    SetFocus(pane.window);
    return;
  }
}

// ---- Mouse, keys and drops ----

Vec2 clientPoint(LPARAM lParam) {
  return {static_cast<double>(static_cast<short>(LOWORD(lParam))), static_cast<double>(static_cast<short>(HIWORD(lParam)))};
}

Vec2 wheelPoint(HWND window, LPARAM lParam) {
  POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ScreenToClient(window, &p);
  return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

void onDrop(CasePane& pane, HDROP drop) {
  POINT at{};
  const std::vector<std::filesystem::path> files = droppedFiles(drop, &at);
  // A file that is no image is ignored without a message.
  if (files.empty() || !pane.app->program.state.document || !takeImage(pane, files[0])) return;
  Vec2 client{static_cast<double>(at.x), static_cast<double>(at.y)};
  changedIf(pane, dropReferenceImage(pane.app->program, pane.view, envOf(pane), files[0], client));
}

LRESULT caseHandle(CasePane& pane, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Program& program = pane.app->program;
  switch (message) {
    case WM_CREATE: {
      Gdiplus::GdiplusStartupInput input;
      if (Gdiplus::GdiplusStartup(&pane.gdiplus, &input, nullptr) != Gdiplus::Ok) return -1;
      HDC dc = GetDC(window);
      HGDIOBJ old = SelectObject(dc, pane.app->font);
      TEXTMETRICW metrics{};
      if (GetTextMetricsW(dc, &metrics)) pane.fontSize = metrics.tmHeight - metrics.tmInternalLeading;
      SelectObject(dc, old);
      ReleaseDC(window, dc);
      createButtons(pane);
      DragAcceptFiles(window, TRUE);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painting covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      paint(pane, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_SIZE:
      placeButtons(pane, envOf(pane));
      return 0;
    case WM_GETDLGCODE: {
      // Every key but Tab, which still moves the focus on: Delete and Backspace reach the pane.
      const MSG* key = reinterpret_cast<const MSG*>(lParam);
      return key && key->message == WM_KEYDOWN && key->wParam == VK_TAB ? DLGC_WANTCHARS : DLGC_WANTALLKEYS;
    }
    case WM_LBUTTONDOWN:
      SetFocus(window);
      SetCapture(window);
      pressLeft(pane.view, clientPoint(lParam));
      return 0;
    case WM_MOUSEMOVE:
      changedIf(pane, moveMouse(program, pane.view, envOf(pane), clientPoint(lParam)));
      return 0;
    case WM_LBUTTONUP: {
      bool changed = releaseLeft(program, pane.view, envOf(pane), clientPoint(lParam));
      if (GetCapture() == window) ReleaseCapture();
      changedIf(pane, changed);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != window) changedIf(pane, loseCapture(program, pane.view, envOf(pane)));
      return 0;
    case WM_RBUTTONDOWN:
      SetFocus(window);
      changedIf(pane, pressRight(program, pane.view, envOf(pane), clientPoint(lParam)));
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      changedIf(pane, turnWheel(program, pane.view, envOf(pane), wheelPoint(window, lParam),
                                GET_WHEEL_DELTA_WPARAM(wParam), (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0,
                                message == WM_MOUSEHWHEEL));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_DELETE || wParam == VK_BACK) {
        changedIf(pane, deleteCasePoint(program, pane.view, envOf(pane)));
        return 0;
      }
      break;
    case WM_COMMAND:
      onCommand(pane, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DROPFILES:
      onDrop(pane, reinterpret_cast<HDROP>(wParam));
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND createCaseView(App& app, HWND parent) {
  registerClass(app.instance, kCaseClass, windowProc<CasePane, caseHandle, true>, CS_HREDRAW | CS_VREDRAW);
  return CreateWindowExW(WS_EX_CLIENTEDGE, kCaseClass, L"", WS_CHILD | WS_TABSTOP | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCaseViewControl)), app.instance, &app);
}

// The cached image goes before GDI+ is shut down, and GDI+ only once the pane is gone.
void destroyCaseView(App& app) {
  CasePane* pane = paneOf(app.caseView);
  ULONG_PTR gdiplus = pane ? pane->gdiplus : 0;
  if (pane) pane->image.reset();
  DestroyWindow(app.caseView);
  app.caseView = nullptr;
  if (gdiplus) Gdiplus::GdiplusShutdown(gdiplus);
}

}  // namespace

const View kCaseView = {
    createCaseView,
    [](const App& app) { return app.caseView; },
    kRefreshCaseView,
    [](App& app, RefreshKinds) {
      if (CasePane* pane = paneOf(app.caseView)) refreshPane(*pane);
    },
    nullptr,
    destroyCaseView,
};

}  // namespace rellisk
