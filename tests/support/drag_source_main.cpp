// Drops a file on whatever window lies under a screen point, as a file manager does it: through
// the X drag-and-drop protocol (XDND), offering the file as text/uri-list.
//   drag_source FILE X Y
// A FILE with "://" in it is offered as the URI it is, as a browser drops a link.
// Ends with 0 once the target said it finished the drop, 1 when it refused or never answered,
// 2 on wrong arguments or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// Enter carries this in the top byte of its second value: 5 << 24 is 0x05000000.
constexpr long XdndVersion = 5;

struct TAtoms {
  Atom Aware, Selection, Enter, Position, StatusMessage, Drop, Finished, ActionCopy, UriList,
      Targets;
  // Asked with False, XInternAtom creates a name the server has not met yet instead of returning
  // None, so the atoms can be compared and sent without further checks.
  explicit TAtoms(Display* X)
      : Aware(XInternAtom(X, "XdndAware", False)),
        Selection(XInternAtom(X, "XdndSelection", False)),
        Enter(XInternAtom(X, "XdndEnter", False)),
        Position(XInternAtom(X, "XdndPosition", False)),
        StatusMessage(XInternAtom(X, "XdndStatus", False)),
        Drop(XInternAtom(X, "XdndDrop", False)),
        Finished(XInternAtom(X, "XdndFinished", False)),
        ActionCopy(XInternAtom(X, "XdndActionCopy", False)),
        UriList(XInternAtom(X, "text/uri-list", False)),
        Targets(XInternAtom(X, "TARGETS", False)) {}
};

bool IsAware(Display* X, const TAtoms& Atoms, Window W) {
  Atom Type = None;
  int Format = 0;
  unsigned long Count = 0;
  unsigned long After = 0;
  unsigned char* Data = nullptr;
  // The call returns Success for a window without the property too and then sets Type to None, so
  // both are tested. One unit is read because only the property's presence counts, not the version
  // in it.
  const bool Found = XGetWindowProperty(X, W, Atoms.Aware, 0, 1, False, AnyPropertyType, &Type,
                                        &Format, &Count, &After, &Data) == Success &&
                     Type != None;
  if (Data) XFree(Data);
  return Found;
}

// The drop-aware window under the point, looked for from the top-level window down (a window
// manager's frame around it takes no drops itself).
Window TargetAt(Display* X, const TAtoms& Atoms, int PointX, int PointY) {
  const Window Root = DefaultRootWindow(X);
  Window Current = Root;
  for (int Depth = 0; Depth < 32; ++Depth) {
    Window Child = None;
    int LocalX = 0;
    int LocalY = 0;
    // Child becomes the direct child of Current that holds the point, so each turn goes one level
    // down. None means nothing lies deeper there, and the search ends without a target.
    XTranslateCoordinates(X, Root, Current, PointX, PointY, &LocalX, &LocalY, &Child);
    if (Child == None) return None;
    if (IsAware(X, Atoms, Child)) return Child;
    Current = Child;
  }
  return None;
}

void Send(Display* X, Window Target, Atom Type, long L0, long L1, long L2, long L3, long L4) {
  XEvent Event{};
  Event.xclient.type = ClientMessage;
  Event.xclient.display = X;
  Event.xclient.window = Target;
  Event.xclient.message_type = Type;
  Event.xclient.format = 32;
  const long Values[5] = {L0, L1, L2, L3, L4};
  for (int I = 0; I < 5; ++I) Event.xclient.data.l[I] = Values[I];
  // With an empty event mask the server hands the event to the client that created the window,
  // whatever events that client selected.
  XSendEvent(X, Target, False, NoEventMask, &Event);
  XFlush(X);
}

// Hands the file's URI to whoever asks for the selection.
void Answer(Display* X, const TAtoms& Atoms, const XSelectionRequestEvent& Request,
            const std::string& Uri) {
  XEvent Reply{};
  Reply.xselection.type = SelectionNotify;
  Reply.xselection.requestor = Request.requestor;
  Reply.xselection.selection = Request.selection;
  Reply.xselection.target = Request.target;
  Reply.xselection.time = Request.time;
  // Naming the property tells the requestor where its data lies; for a target other than the two
  // offered it is set to None below, which is how a selection owner refuses.
  Reply.xselection.property = Request.property;
  if (Request.target == Atoms.UriList) {
    XChangeProperty(X, Request.requestor, Request.property, Atoms.UriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Uri.data()),
                    static_cast<int>(Uri.size()));
  } else if (Request.target == Atoms.Targets) {
    // For format 32 Xlib reads an array of longs, also where a long has 64 bits; Atom is an
    // unsigned long, so the array fits as it is.
    const Atom Offered[] = {Atoms.Targets, Atoms.UriList};
    XChangeProperty(X, Request.requestor, Request.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Offered), 2);
  } else {
    Reply.xselection.property = None;
  }
  XSendEvent(X, Request.requestor, False, NoEventMask, &Reply);
  XFlush(X);
}

// Waits for a client message of the type, answering selection requests meanwhile.
bool WaitFor(Display* X, const TAtoms& Atoms, Atom Type, const std::string& Uri, XEvent& Got) {
  const auto End = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < End) {
    // Xlib may already have read events that poll would not see on the socket, so its queue is
    // emptied before each sleep. The 50 ms limit brings the loop back to look at the deadline.
    while (XPending(X)) {
      XNextEvent(X, &Got);
      if (Got.type == SelectionRequest) Answer(X, Atoms, Got.xselectionrequest, Uri);
      if (Got.type == ClientMessage && Got.xclient.message_type == Type) return true;
    }
    pollfd Connection{ConnectionNumber(X), POLLIN, 0};
    poll(&Connection, 1, 50);
  }
  return false;
}

// file:// with every byte outside the unreserved set and '/' percent-encoded.
std::string FileUri(const std::string& Path) {
  if (Path.find("://") != std::string::npos) return Path + "\r\n";
  std::string Uri = "file://";
  for (const unsigned char C : Path) {
    if (std::isalnum(C) || std::strchr("/-._~", C)) {
      Uri += static_cast<char>(C);
    } else {
      char Escaped[4];
      std::snprintf(Escaped, sizeof Escaped, "%%%02X", C);
      Uri += Escaped;
    }
  }
  return Uri + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: drag_source FILE X Y\n", stderr);
    return 2;
  }
  Display* X = XOpenDisplay(nullptr);
  if (!X) return 2;
  const TAtoms Atoms(X);
  const std::string Uri = FileUri(argv[1]);
  const int PointX = std::atoi(argv[2]);
  const int PointY = std::atoi(argv[3]);
  const Window Source = XCreateSimpleWindow(X, DefaultRootWindow(X), 0, 0, 1, 1, 0, 0, 0);
  // The selection is owned before Enter goes out, since the target may ask for the data as soon as
  // it knows of the drag.
  XSetSelectionOwner(X, Atoms.Selection, Source, CurrentTime);
  const Window Target = TargetAt(X, Atoms, PointX, PointY);
  if (Target == None) {
    std::fputs("drag_source: no window takes drops there\n", stderr);
    return 1;
  }
  Send(X, Target, Atoms.Enter, static_cast<long>(Source), XdndVersion << 24,
       static_cast<long>(Atoms.UriList), 0, 0);
  // The point goes in root coordinates, x in the upper 16 bits: 300, 200 is sent as 19661000.
  Send(X, Target, Atoms.Position, static_cast<long>(Source), 0, (PointX << 16) | PointY,
       CurrentTime, static_cast<long>(Atoms.ActionCopy));
  XEvent Got;
  // Bit 0 of the status's second value says whether the target would take the drop. It is read
  // only after WaitFor returned true, when Got holds that status.
  if (!WaitFor(X, Atoms, Atoms.StatusMessage, Uri, Got) || !(Got.xclient.data.l[1] & 1)) {
    std::fputs("drag_source: the window did not accept the drop\n", stderr);
    return 1;
  }
  Send(X, Target, Atoms.Drop, static_cast<long>(Source), 0, CurrentTime, 0, 0);
  // The target usually fetches the URI between Drop and Finished, so this wait also has to serve
  // its selection requests.
  const bool Finished = WaitFor(X, Atoms, Atoms.Finished, Uri, Got);
  XCloseDisplay(X);
  return Finished ? 0 : 1;
}
