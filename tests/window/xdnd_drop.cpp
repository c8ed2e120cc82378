/* Drops a file on an X window the way a file manager does: a small source of the X drag-and-drop
 * protocol (XDND, version 5). It owns the XdndSelection, enters the target window, moves to its
 * centre, waits for the target to accept, drops, hands over the file's text/uri-list when the
 * target asks for it, and waits for the target to finish. Exits 0 when the target finished and
 * took the drop, 1 otherwise (2 for a bad command line).
 *
 *   xdnd_drop WINDOW-ID FILE
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

// Everything runs on one thread and one X connection: the setup sends enter and position without
// waiting, then a polling loop answers whatever events the target sends back. The three flags
// accepted, dropped and delivered are the only state of the exchange, and they decide when the
// drop is sent, what the exit status is and what the timeout message shows. The source window must
// exist and own the selection before the first message, because each message carries its id and
// the target's replies and requests come to it. This helper gives the seconds that bound the wait.
static double now(void) {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

// The five longs mean something different for each message type, so callers pass them in protocol
// order. Format 32 makes Xlib carry them as longs, and the flush sends the message at once instead
// of leaving it in the output buffer.
static void send_message(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: xdnd_drop WINDOW-ID FILE\n");
        return 2;
    }
    // Base 0 takes the id in decimal or, with a 0x prefix, in hexadecimal.
    Window target = (Window)strtoul(argv[1], NULL, 0);
    char uri[4200];
    if (argv[2][0] != '/' || strlen(argv[2]) > 4000) {
        fprintf(stderr, "xdnd_drop: FILE must be an absolute path\n");
        return 2;
    }
    snprintf(uri, sizeof uri, "file://%s\r\n", argv[2]);

    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xdnd_drop: no X display\n");
        return 1;
    }
    // False makes the server create a name it doesn't know yet, so these are valid atoms even when
    // no other client has used them.
    Atom aware = XInternAtom(d, "XdndAware", False);
    Atom enter = XInternAtom(d, "XdndEnter", False);
    Atom position = XInternAtom(d, "XdndPosition", False);
    Atom status = XInternAtom(d, "XdndStatus", False);
    Atom drop = XInternAtom(d, "XdndDrop", False);
    Atom finished = XInternAtom(d, "XdndFinished", False);
    Atom leave = XInternAtom(d, "XdndLeave", False);
    Atom selection = XInternAtom(d, "XdndSelection", False);
    Atom copy = XInternAtom(d, "XdndActionCopy", False);
    Atom uriList = XInternAtom(d, "text/uri-list", False);

    /* The target says which version it speaks. */
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    long version = 5;
    if (XGetWindowProperty(d, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &value) != Success ||
        !value || count < 1) {
        fprintf(stderr, "xdnd_drop: window 0x%lx takes no drops (no XdndAware)\n", (unsigned long)target);
        return 1;
    }
    // The lower of the two versions is spoken: a target announcing 3 brings it down to 3, one
    // announcing 6 leaves it at 5. Xlib returns format 32 items as longs, which is why the value
    // is read as an Atom and not as 32 bits.
    if (*(Atom*)value < (Atom)version) version = (long)*(Atom*)value;
    XFree(value);

    // The window is never mapped. It serves as the selection's owner and as the address for the
    // target's answers.
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, source, PropertyChangeMask);
    XSetSelectionOwner(d, selection, source, CurrentTime);

    XWindowAttributes attributes;
    XGetWindowAttributes(d, target, &attributes);
    int x = 0, y = 0;
    Window child;
    // XdndPosition takes root window coordinates, so the centre is translated from the target's
    // own.
    XTranslateCoordinates(d, target, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &x, &y, &child);

    // The version sits in the top byte, 5 giving 0x05000000. The low bit stays 0, which says that
    // the types are all in this message, here just the one.
    send_message(d, target, enter, (long)source, version << 24, (long)uriList, 0, 0);
    // x goes in the high 16 bits and y in the low ones: 300 and 450 give 0x012C01C2. The mask
    // keeps a negative y from overwriting x.
    send_message(d, target, position, (long)source, 0, ((long)x << 16) | (y & 0xFFFF), CurrentTime, (long)copy);

    int accepted = 0, dropped = 0, delivered = 0;
    const double deadline = now() + 10.0;
    while (now() < deadline) {
        // XNextEvent blocks on an empty queue, so it is called only when an event is pending;
        // otherwise the deadline would not be checked.
        if (!XPending(d)) {
            usleep(10000);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == status) {
            accepted = (e.xclient.data.l[1] & 1) != 0;
            if (!accepted) {
                fprintf(stderr, "xdnd_drop: the window refused the file\n");
                send_message(d, target, leave, (long)source, 0, 0, 0, 0);
                return 1;
            }
            // A target may send more than one status, but the drop must go out once.
            if (!dropped) {
                dropped = 1;
                send_message(d, target, drop, (long)source, 0, CurrentTime, 0, 0);
            }
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent* r = &e.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            reply.xselection.requestor = r->requestor;
            reply.xselection.selection = r->selection;
            reply.xselection.target = r->target;
            reply.xselection.time = r->time;
            // None tells the requestor that the conversion was refused. It stays so for any target
            // type other than the URI list.
            reply.xselection.property = None;
            if (r->target == uriList) {
                // The property is written before the notify is sent, since the requestor reads it
                // on receiving that event.
                XChangeProperty(d, r->requestor, r->property, uriList, 8, PropModeReplace, (unsigned char*)uri, (int)strlen(uri));
                reply.xselection.property = r->property;
                delivered = 1;
            }
            XSendEvent(d, r->requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            const int ok = delivered && (version < 5 || (e.xclient.data.l[1] & 1) != 0 || e.xclient.data.l[1] == 0);
            printf("xdnd_drop: dropped %s (%s)\n", argv[2], ok ? "taken" : "not taken");
            XCloseDisplay(d);
            return ok ? 0 : 1;
        }
    }
    // The flags tell how far it got: accepted 1, dropped 1, delivered 0 means the target took the
    // drop message but never asked for the list.
    fprintf(stderr, "xdnd_drop: no answer from the window (accepted %d, dropped %d, delivered %d)\n", accepted, dropped, delivered);
    return 1;
}
