// Real key events, screen reads and window-manager requests on the test's own X connection.
#include "ui/tests/x11/XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace edi::ui::test {
namespace {

Display* D(void* display) { return static_cast<Display*>(display); }

}  // namespace

XSession::XSession() {
  XInitThreads();
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("no X display (DISPLAY unset or the server is gone)");
  int event, error, major, minor;
  if (!XTestQueryExtension(D(display_), &event, &error, &major, &minor)) {
    XCloseDisplay(D(display_));
    throw std::runtime_error("the X server has no XTEST extension");
  }
}

XSession::~XSession() { XCloseDisplay(D(display_)); }

void XSession::Key(const std::string& keyName) {
  const KeySym sym = XStringToKeysym(keyName.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(D(display_), sym);
  if (code == 0) throw std::runtime_error("no key for " + keyName);
  XTestFakeKeyEvent(D(display_), code, True, CurrentTime);
  XTestFakeKeyEvent(D(display_), code, False, CurrentTime);
  XSync(D(display_), False);
}

void XSession::Type(const std::string& text) {
  for (char c : text) Key(std::string(1, c));
}

bool XSession::Shows(int x, int y, int width, int height, std::uint32_t rgb) {
  Display* d = D(display_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool all = true;
  for (int row = 0; row < height && all; ++row) {
    for (int col = 0; col < width && all; ++col) all = (XGetPixel(image, col, row) & 0xFFFFFF) == rgb;
  }
  XDestroyImage(image);
  return all;
}

unsigned long XSession::Cover(int x, int y, int width, int height) {
  Display* d = D(display_);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
  const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, w);
  XSync(d, False);
  return w;
}

void XSession::Uncover(unsigned long window) {
  XDestroyWindow(D(display_), window);
  XSync(D(display_), False);
}

void XSession::RequestClose(unsigned long window) {
  Display* d = D(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or the like: the window manager does what its close box does
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
}

std::string XSession::ShownName(unsigned long window) {
  Display* d = D(display_);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (const char* property : {"_NET_WM_VISIBLE_NAME", "_NET_WM_NAME"}) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data && count > 0) {
      std::string name(reinterpret_cast<char*>(data), count);
      XFree(data);
      return name;
    }
    if (data) XFree(data);
  }
  return {};
}

}  // namespace edi::ui::test
