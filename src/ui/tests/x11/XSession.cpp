// Real key events, screen reads and window-manager requests on the test's own X connection.
#include "ui/tests/x11/XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <stdexcept>

namespace edi::ui::test {
namespace {

// Sends input to the X server and reads the screen back over a connection separate from the one Qt
// uses, so keys and clicks reach the program through the server like those of a real device. Input
// goes through XTEST, pixels are read from the root window, and window lists, frames and titles
// come from properties on the root and on the windows. The calls that change something end with
// XSync: the server has handled them on return, but the program may not have reacted yet, so
// callers have to wait for the effect.
Display* D(void* display) { return static_cast<Display*>(display); }

}  // namespace

XSession::XSession() {
  // Turns on Xlib's locking before the connection is opened, because Person creates the session on
  // one thread and uses it on another.
  XInitThreads();
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("no X display (DISPLAY unset or the server is gone)");
  int event, error, major, minor;
  if (!XTestQueryExtension(D(display_), &event, &error, &major, &minor)) {
    // A constructor that throws gets no destructor call, so the connection has to be closed here.
    XCloseDisplay(D(display_));
    throw std::runtime_error("the X server has no XTEST extension");
  }
}

XSession::~XSession() { XCloseDisplay(D(display_)); }

void XSession::Key(const std::string& keyName) {
  // "Control_L+f": the keys pressed in turn and released the other way round.
  std::vector<KeyCode> codes;
  // For "Control_L+f" the first round finds the plus at 9 and takes "Control_L"; the second starts
  // at 10, finds no further plus and takes "f"; start is then 12, past the length of 11. An empty
  // string or a trailing plus gives an empty name, which throws below.
  for (std::size_t start = 0; start <= keyName.size();) {
    std::size_t plus = keyName.find('+', start + 1);
    if (plus == std::string::npos) plus = keyName.size();
    const std::string name = keyName.substr(start, plus - start);
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(D(display_), sym);
    // All names are looked up before the first press, so an unknown one throws without leaving a
    // key held down.
    if (code == 0) throw std::runtime_error("no key for " + name);
    codes.push_back(code);
    start = plus + 1;
  }
  for (const KeyCode code : codes) XTestFakeKeyEvent(D(display_), code, True, CurrentTime);
  // Releasing in reverse keeps the modifier down until the key it modifies is up again.
  for (auto code = codes.rbegin(); code != codes.rend(); ++code)
    XTestFakeKeyEvent(D(display_), *code, False, CurrentTime);
  XSync(D(display_), False);
}

// Each character has to be a keysym name by itself, as letters and digits are; a blank is not (its
// name is "space") and throws. Shift is never pressed here.
void XSession::Type(const std::string& text) {
  for (char c : text) Key(std::string(1, c));
}

void XSession::Click(int x, int y) {
  Display* d = D(display_);
  // Button events carry no position, so the pointer is moved first. The -1 means the screen the
  // pointer is on, and x and y count from its top left corner.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

// True only if every pixel of the rectangle has the colour; the loops stop at the first that
// differs. The root window's image includes whatever lies on top, and the rectangle must be inside
// the screen, or the server answers with an error.
bool XSession::Shows(int x, int y, int width, int height, std::uint32_t rgb) {
  Display* d = D(display_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool all = true;
  for (int row = 0; row < height && all; ++row) {
    // The mask keeps the low 24 bits, the colour as 0xRRGGBB, and drops whatever fills the byte
    // above.
    for (int col = 0; col < width && all; ++col) all = (XGetPixel(image, col, row) & 0xFFFFFF) == rgb;
  }
  XDestroyImage(image);
  return all;
}

unsigned long XSession::Cover(int x, int y, int width, int height) {
  Display* d = D(display_);
  XSetWindowAttributes attributes{};
  // Keeps the window manager from framing, placing or listing the window, so it covers exactly
  // this rectangle. The caller hands the returned id to Uncover(); otherwise the window stays
  // until the connection closes.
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

namespace {

// The managed windows that are shown, from the window manager's list.
std::vector<Window> ShownClients(Display* d) {
  std::vector<Window> shown;
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 1024 windows are read. Without a window manager that
  // keeps this list the result is empty.
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 1024, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands over 32-bit property items as longs, the size of a Window, so the data can be
    // read as an array of them.
    const Window* clients = reinterpret_cast<Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      // The list also holds minimised windows; IsViewable leaves these out.
      if (XGetWindowAttributes(d, clients[i], &attributes) && attributes.map_state == IsViewable) {
        shown.push_back(clients[i]);
      }
    }
  }
  if (data) XFree(data);
  return shown;
}

}  // namespace

int XSession::ShownWindows() { return static_cast<int>(ShownClients(D(display_)).size()); }

XSession::Area XSession::WindowsArea() {
  Display* d = D(display_);
  const Window root = DefaultRootWindow(d);
  Area screen{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
  const std::vector<Window> clients = ShownClients(d);
  Atom type;
  int format;
  unsigned long after;
  // The edges start inside out, so the first window sets all four. With no window right stays 0,
  // and the check after the loop returns the whole screen.
  int left = screen.width, top = screen.height, right = 0, bottom = 0;
  for (const Window client : clients) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, client, &attributes)) continue;
    int x, y;
    Window child;
    // A framed window's own x and y are relative to its frame, so its corner is translated to root
    // coordinates.
    XTranslateCoordinates(d, client, root, 0, 0, &x, &y, &child);
    // Windows without the property count as having no frame.
    long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
    unsigned char* frame = nullptr;
    unsigned long n = 0;
    if (XGetWindowProperty(d, client, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &n, &after, &frame) == Success &&
        frame && n == 4) {
      for (int k = 0; k < 4; ++k) extents[k] = reinterpret_cast<long*>(frame)[k];
    }
    if (frame) XFree(frame);
    // A client at (105, 130) of 400 by 300 with extents 5, 5, 25, 5 gives left 100, top 105, right
    // 510 and bottom 435, so an area of 410 by 330.
    left = std::min<int>(left, x - extents[0]);
    top = std::min<int>(top, y - extents[2]);
    right = std::max<int>(right, x + attributes.width + extents[1]);
    bottom = std::max<int>(bottom, y + attributes.height + extents[3]);
  }
  if (right <= left || bottom <= top) return screen;
  // Windows may hang over the edge; clipping keeps the area one that Capture() can read.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, screen.width);
  bottom = std::min(bottom, screen.height);
  return {left, top, right - left, bottom - top};
}

// Pixels come row by row, so (col, row) is at row * width + col. The result is empty if the image
// can't be read.
std::vector<std::uint32_t> XSession::Capture(const Area& area) {
  Display* d = D(display_);
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(d, DefaultRootWindow(d), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int row = 0; row < area.height; ++row) {
    for (int col = 0; col < area.width; ++col) pixels.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return pixels;
}

namespace {

// The child of the root that holds the window: its frame, or the window itself.
Window TopLevelOf(Display* d, Window w) {
  // Climbs from parent to parent until the next one is the root. A parent of 0 means that w is the
  // root itself.
  const Window root = DefaultRootWindow(d);
  for (;;) {
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

}  // namespace

bool XSession::IsAbove(unsigned long upper, unsigned long lower) {
  Display* d = D(display_);
  // Only children of the root are stacked against each other, and a window manager usually puts
  // windows into frames, so the frames are compared.
  const Window a = TopLevelOf(d, upper), b = TopLevelOf(d, lower);
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) return false;
  int at = -1, bt = -1;  // bottom first
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == a) at = static_cast<int>(i);
    if (children[i] == b) bt = static_cast<int>(i);
  }
  if (children) XFree(children);
  // False if either window wasn't found, and also if both lie in the same frame.
  return at >= 0 && bt >= 0 && at > bt;
}

// Asks the window manager to close the window instead of destroying it, so the program gets its
// normal close request and can still refuse.
void XSession::RequestClose(unsigned long window) {
  Display* d = D(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or the like: the window manager does what its close box does
  // The message goes to the root window with the two masks under which a window manager listens
  // there.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
}

std::string XSession::ShownName(unsigned long window) {
  Display* d = D(display_);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  // The visible name is set by a window manager that shows a title other than the program's own,
  // for example with a number added, so it is tried first. If neither property has UTF-8 text the
  // result is empty.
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
