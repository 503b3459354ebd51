// The on-screen keyboard "RelliskPiano": painted double-buffered from ui/keyboard.h's layout and
// looks; the mouse plays keyboard 1 through the same file's press, drag and capture-lost rules.

#include "ui/win32/app.h"

#include "ui/keyboard.h"

namespace rellisk {

namespace {

// white leaves the switch for the return below it, so a value matching no case also gets the white
// key's colour.
COLORREF colourOf(KeyLook look) {
  switch (look) {
    case KeyLook::held: return RGB(110, 161, 230);
    case KeyLook::selectedString: return RGB(240, 200, 120);
    case KeyLook::black: return RGB(30, 28, 26);
    case KeyLook::white: break;
  }
  return RGB(250, 248, 240);
}

// The keys for the strip's present size; with `dc` (holding the label font) the labels that fit.
const std::vector<KeyShape>& layoutFor(App& app, HWND window, HDC dc = nullptr) {
  RECT client;
  GetClientRect(window, &client);
  LabelWidth labelWidth;
  // Text can only be measured with a dc. The mouse handlers pass none, and labelWidth then stays
  // as default-constructed.
  if (dc)
    labelWidth = [dc](const std::string& label) {
      std::wstring text = wide(label);
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      return static_cast<int>(size.cx);
    };
  // The layout is worked out afresh on each call and kept in app.keys. The reference returned is
  // to that member, so a later call replaces the keys an earlier caller still holds.
  app.keys = keyboardLayout(app.program.keyboard.firstKey, app.program.keyboard.lastKey, client.right, client.bottom,
                            app.scale, labelWidth);
  return app.keys;
}

void paint(App& app, HWND window) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  // WM_ERASEBKGND paints nothing, so whatever the keys leave uncovered gets its background here.
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HPEN outline = CreatePen(PS_SOLID, 1, RGB(90, 90, 90));
  HGDIOBJ oldPen = SelectObject(dc, outline);
  // Selected before layoutFor runs, which measures the labels with the font in this dc.
  HGDIOBJ oldFont = SelectObject(dc, app.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(120, 120, 120));
  const int selected = selectedStringKey(app.program);
  // Where two keys overlap, the later one in the layout covers the earlier.
  for (const KeyShape& key : layoutFor(app, window, dc)) {
    HBRUSH fill = CreateSolidBrush(colourOf(keyLook(key, app.program.keyCounts, app.program.keyboard.mouseKey, selected)));
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    Rectangle(dc, key.rect.left, key.rect.top, key.rect.right, key.rect.bottom);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
    if (key.hasLabel) {
      RECT label{key.label.left, key.label.top, key.label.right, key.label.bottom};
      DrawTextW(dc, wide(keyLabel(key.key)).c_str(), -1, &label, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  // The old objects go back first: a GDI object must not be deleted while a dc has it selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBitmap);
  DeleteObject(outline);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(window, &ps);
}

}  // namespace

void repaintKeyboard(App& app) {
  if (app.piano) InvalidateRect(app.piano, nullptr, FALSE);
}

LRESULT pianoHandle(App& app, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The coordinates are signed: under capture the pointer may be left of or above the strip. A low
  // word of 0xFFFB is 65531 unsigned, but -5 as a short.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paint(app, window);
      return 0;
    case WM_LBUTTONDOWN:
      // With the capture, moves and the button's release arrive even when the pointer has left the
      // strip.
      SetCapture(window);
      refreshViews(app, keyboardPress(app.program, layoutFor(app, window), x, y));
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == window) refreshViews(app, keyboardDrag(app.program, layoutFor(app, window), x, y));
      return 0;
    case WM_LBUTTONUP:
      // This sends WM_CAPTURECHANGED, whose case ends the press. Losing the capture to another
      // window takes the same path.
      ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      refreshViews(app, keyboardCaptureLost(app.program));
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace rellisk
