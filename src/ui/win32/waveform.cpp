// The waveform view "RelliskWaveform": the previewed note painted off screen from the view's
// arithmetic, with the play cursor, zoomed by the wheel and scrolled by its scroll bar.

#include "ui/win32/app.h"

#include <span>

#include "ui/waveform.h"

namespace rellisk {

namespace {

constexpr wchar_t kWaveformClass[] = L"RelliskWaveform";

struct Waveform {
  App* app = nullptr;
  HWND window = nullptr;
  WaveformView view;
};

Waveform* waveformOf(HWND window) { return stateOf<Waveform>(window); }

std::optional<PreviewSamples> samplesOf(const App& app) {
  return app.preview ? previewSamples(*app.preview) : std::nullopt;
}
size_t countOf(const App& app) {
  std::optional<PreviewSamples> samples = samplesOf(app);
  return samples && samples->count > 0 ? static_cast<size_t>(samples->count) : 0;
}
double positionOf(const App& app) { return app.preview ? previewPosition(*app.preview) : -1; }

int widthOf(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return r.right;
}

void updateScrollBar(HWND window, const Waveform& w) {
  WaveformScrollBar bar = waveformScrollBar(w.view, widthOf(window));
  SCROLLINFO info{sizeof info};
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = static_cast<int>(bar.range) - 1;
  info.nPage = static_cast<UINT>(bar.page);
  info.nPos = static_cast<int>(bar.position);
  SetScrollInfo(window, SB_HORZ, &info, TRUE);
}

void changed(HWND window, Waveform& w) {
  updateScrollBar(window, w);
  InvalidateRect(window, nullptr, FALSE);
}

void drawChannel(HDC dc, std::span<const float> samples, const WaveformView& view, int width, WaveformHalf half) {
  ChannelTrace trace = traceChannel(samples, view, width, half);
  for (const WaveColumn& column : trace.columns) {
    MoveToEx(dc, column.x, column.top, nullptr);
    LineTo(dc, column.x, column.bottom);
  }
  if (!trace.polyline.empty()) {
    std::vector<POINT> points;
    points.reserve(trace.polyline.size());
    for (const WavePoint& p : trace.polyline) points.push_back({p.x, p.y});
    Polyline(dc, points.data(), static_cast<int>(points.size()));
  }
}

void paint(HWND window, Waveform& w, HDC target) {
  const App& app = *w.app;
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right, height = client.bottom;
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, std::max(1, width), std::max(1, height));
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  std::optional<PreviewSamples> samples = samplesOf(app);
  size_t count = countOf(app);
  if (count > 0) {
    HPEN centre = CreatePen(PS_SOLID, 1, RGB(200, 200, 200));
    HPEN wave = CreatePen(PS_SOLID, 1, RGB(0, 110, 220));
    HGDIOBJ oldPen = SelectObject(dc, centre);
    const float* channels[2] = {samples->left, samples->right};
    WaveformHalf halves[2] = {upperHalf(height), lowerHalf(height)};
    for (int c = 0; c < 2; ++c) {
      SelectObject(dc, centre);
      int mid = halves[c].top + halves[c].height / 2;
      MoveToEx(dc, 0, mid, nullptr);
      LineTo(dc, width, mid);
      SelectObject(dc, wave);
      drawChannel(dc, std::span<const float>(channels[c], count), w.view, width, halves[c]);
    }
    SelectObject(dc, oldPen);
    DeleteObject(centre);
    DeleteObject(wave);
  } else {
    bool busy = app.preview && previewIsGenerating(*app.preview);
    HGDIOBJ oldFont = SelectObject(dc, app.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, busy ? L"Generating…" : L"No waveform", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
  }
  w.view.lastCursor = drawnCursorX(w.view, count, width, positionOf(app));
  if (w.view.lastCursor) {
    RECT cursor{*w.view.lastCursor, 0, *w.view.lastCursor + cursorWidth(scaled(app, 2)), height};
    HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
    FillRect(dc, &cursor, red);
    DeleteObject(red);
  }
  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

void onScroll(HWND window, Waveform& w, int code) {
  SCROLLINFO info{sizeof info};
  info.fMask = SIF_ALL;
  GetScrollInfo(window, SB_HORZ, &info);
  const int width = widthOf(window);
  double offset = w.view.offset;
  switch (code) {
    case SB_LINELEFT: offset -= waveformLineStep(width); break;
    case SB_LINERIGHT: offset += waveformLineStep(width); break;
    case SB_PAGELEFT: offset -= width; break;
    case SB_PAGERIGHT: offset += width; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: offset = info.nTrackPos; break;
    default: return;
  }
  scrollWaveformTo(w.view, countOf(*w.app), width, offset);
  changed(window, w);
}

LRESULT waveformHandle(Waveform& w, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painting covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      paint(window, w, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_SIZE:
      clampWaveformView(w.view, countOf(*w.app), LOWORD(lParam));
      changed(window, w);
      return 0;
    case WM_HSCROLL:
      onScroll(window, w, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(window, &p);
      zoomWaveform(w.view, countOf(*w.app), widthOf(window), GET_WHEEL_DELTA_WPARAM(wParam), p.x);
      changed(window, w);
      return 0;
    }
    case WM_MOUSEHWHEEL: {
      int width = widthOf(window);
      scrollWaveformTo(w.view, countOf(*w.app), width,
                       w.view.offset + waveformWheelStep(width, GET_WHEEL_DELTA_WPARAM(wParam)));
      changed(window, w);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      resetWaveformView(w.view);
      changed(window, w);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND createWaveformView(App& app, HWND parent) {
  registerClass(app.instance, kWaveformClass, windowProc<Waveform, waveformHandle, true>,
                CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
  return CreateWindowExW(WS_EX_CLIENTEDGE, kWaveformClass, L"", WS_CHILD | WS_HSCROLL, 0, 0, 0, 0, parent, nullptr,
                         app.instance, &app);
}

}  // namespace

const View kWaveformView = {
    createWaveformView, [](const App& app) { return app.waveform; }, kRefreshWaveform,
    [](App& app, RefreshKinds) { InvalidateRect(app.waveform, nullptr, FALSE); }, nullptr, nullptr,
};

void resetWaveform(App& app) {
  Waveform* w = app.waveform ? waveformOf(app.waveform) : nullptr;
  if (!w) return;
  resetWaveformView(w->view);
  clampWaveformView(w->view, countOf(app), widthOf(app.waveform));
  changed(app.waveform, *w);
}

bool followWaveform(App& app) {
  Waveform* w = app.waveform ? waveformOf(app.waveform) : nullptr;
  if (!w) return false;
  bool visible = IsWindowVisible(app.waveform) != FALSE;
  if (followPlayPosition(w->view, countOf(app), widthOf(app.waveform), positionOf(app), visible)) changed(app.waveform, *w);
  return app.preview && previewIsPlaying(*app.preview);
}

}  // namespace rellisk
