/*
 * Keeps the registered views in App::views and passes refreshes, messages and destruction along
 * that list. Each pass asks a view for its window anew, so one without a window is skipped.
 * Refreshes and messages go in the order of registration, and a message stops at the first view
 * that takes it. Destruction runs backwards. The list holds plain pointers, so a view must outlive
 * its registration.
 */
#include "ui/win32/view.h"

#include "ui/win32/app.h"

namespace rellisk {

namespace {

HWND windowOf(const App& app, const View& view) { return view.window ? view.window(app) : nullptr; }

}  // namespace

bool registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, UINT style, HBRUSH background,
                   const wchar_t* cursor) {
  WNDCLASSEXW cls{sizeof cls};
  // A class already registered keeps its first procedure and style.
  if (GetClassInfoExW(instance, name, &cls)) return true;
  cls = {sizeof cls};
  cls.style = style;
  cls.lpfnWndProc = proc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, cursor);
  cls.hbrBackground = background;
  cls.lpszClassName = name;
  return RegisterClassExW(&cls) != 0;
}

bool dialogKeys(HWND window, MSG& msg) { return window && IsDialogMessageW(window, &msg); }

void registerView(App& app, const View& view) { app.views.push_back(&view); }

void refreshViews(App& app, RefreshKinds what) {
  for (const View* view : app.views)
    if ((what & view->kinds) && view->refresh && windowOf(app, *view)) view->refresh(app, what & view->kinds);
}

bool preTranslate(App& app, MSG& msg) {
  for (const View* view : app.views)
    if (view->preTranslate && windowOf(app, *view) && view->preTranslate(app, msg)) return true;
  return false;
}

void destroyViews(App& app) {
  for (auto view = app.views.rbegin(); view != app.views.rend(); ++view)
    if ((*view)->destroy && windowOf(app, **view)) (*view)->destroy(app);
}

}  // namespace rellisk
