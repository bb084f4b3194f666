/* SPDX-License-Identifier: AGPL-3.0-or-later */
/* A minimal XDND drag source, as a file manager would be: finds the outermost window with the
 * given title that accepts drops (the program's own top-level window, not the web view's
 * embedded one), drags one file over its middle and drops it. Answers the target's request
 * for the file list with a text/uri-list.
 * Usage: tolvane_xdnd_drop WINDOW_TITLE FILE
 * Exit status 0 when the target accepted and finished the drop, 1 otherwise. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctype.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;
static Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndDrop, xdndFinished,
    xdndSelection, xdndActionCopy, uriList;

/* Compares the title's bytes whatever its encoding (JUCE writes UTF8_STRING, GTK STRING). */
static int hasTitle (Window window, const char* title)
{
    XTextProperty name;
    if (! XGetWMName (display, window, &name) || name.value == NULL)
        return 0;

    int same = name.nitems == strlen (title) && memcmp (name.value, title, name.nitems) == 0;
    XFree (name.value);
    return same;
}

/* The XDND version the window speaks, or 0 when it takes no drops. */
static long dropVersion (Window window)
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = NULL;
    long version = 0;

    if (XGetWindowProperty (display, window, xdndAware, 0, 1, False, XA_ATOM, &type, &format, &count, &remaining,
                            &data)
            == Success
        && type == XA_ATOM && count == 1)
        version = (long) *(const unsigned long*) data;

    if (data != NULL)
        XFree (data);
    return version;
}

static Window findTarget (Window window, const char* title)
{
    if (hasTitle (window, title) && dropVersion (window) >= 3)
        return window;

    Window root, parent, *children = NULL;
    unsigned int count = 0;
    Window found = None;

    if (XQueryTree (display, window, &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && found == None; ++i)
            found = findTarget (children[i], title);

    if (children != NULL)
        XFree (children);
    return found;
}

static void sendMessage (Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset (&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent (display, target, False, NoEventMask, &event);
    XFlush (display);
}

/* file:// address of a path, with everything but unreserved characters and "/" escaped. */
static void fileAddress (const char* path, char* out, size_t size)
{
    size_t n = (size_t) snprintf (out, size, "file://");
    for (const unsigned char* p = (const unsigned char*) path; *p != 0 && n + 4 < size; ++p)
        n += (size_t) (isalnum (*p) || strchr ("/-._~", *p) ? snprintf (out + n, size - n, "%c", *p)
                                                            : snprintf (out + n, size - n, "%%%02X", *p));
    snprintf (out + n, size - n, "\r\n");
}

static void answerSelectionRequest (const XSelectionRequestEvent* request, const char* uris)
{
    XEvent reply;
    memset (&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    reply.xselection.property = None;

    if (request->target == uriList)
    {
        XChangeProperty (display, request->requestor, request->property, uriList, 8, PropModeReplace,
                         (const unsigned char*) uris, (int) strlen (uris));
        reply.xselection.property = request->property;
    }

    XSendEvent (display, request->requestor, False, NoEventMask, &reply);
    XFlush (display);
}

static double now (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec / 1e9;
}

/* Handles events until the wanted client message arrives or the time runs out. */
static int waitFor (Atom wanted, double seconds, const char* uris, int* accepted)
{
    const double deadline = now() + seconds;
    struct pollfd fd = { ConnectionNumber (display), POLLIN, 0 };

    while (now() < deadline)
    {
        while (XPending (display))
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == SelectionRequest)
                answerSelectionRequest (&event.xselectionrequest, uris);
            else if (event.type == ClientMessage && event.xclient.message_type == wanted)
            {
                if (accepted != NULL)
                    *accepted = (event.xclient.data.l[1] & 1) != 0;
                return 1;
            }
        }
        poll (&fd, 1, 20);
    }
    return 0;
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s WINDOW_TITLE FILE\n", argv[0]);
        return 2;
    }

    display = XOpenDisplay (NULL);
    if (display == NULL)
    {
        fprintf (stderr, "no X display\n");
        return 1;
    }

    xdndAware = XInternAtom (display, "XdndAware", False);
    xdndEnter = XInternAtom (display, "XdndEnter", False);
    xdndPosition = XInternAtom (display, "XdndPosition", False);
    xdndStatus = XInternAtom (display, "XdndStatus", False);
    xdndDrop = XInternAtom (display, "XdndDrop", False);
    xdndFinished = XInternAtom (display, "XdndFinished", False);
    xdndSelection = XInternAtom (display, "XdndSelection", False);
    xdndActionCopy = XInternAtom (display, "XdndActionCopy", False);
    uriList = XInternAtom (display, "text/uri-list", False);

    const Window root = DefaultRootWindow (display);
    const Window target = findTarget (root, argv[1]);
    if (target == None)
    {
        fprintf (stderr, "no window titled \"%s\" accepts drops\n", argv[1]);
        return 1;
    }

    XWindowAttributes attributes;
    XGetWindowAttributes (display, target, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates (display, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

    const Window source = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (display, xdndSelection, source, CurrentTime);

    char uris[4096];
    fileAddress (argv[2], uris, sizeof uris);

    int accepted = 0;
    /* The source speaks the lower of its version, 5, and the target's. */
    const long version = dropVersion (target) < 5 ? dropVersion (target) : 5;
    sendMessage (target, xdndEnter, (long) source, version << 24, (long) uriList, None, None);
    sendMessage (target, xdndPosition, (long) source, 0, ((long) x << 16) | (long) y, CurrentTime, (long) xdndActionCopy);

    if (! waitFor (xdndStatus, 5.0, uris, &accepted) || ! accepted)
    {
        fprintf (stderr, "the window did not accept the drag\n");
        return 1;
    }

    /* Answer the target's request for the files, as a pointer would rest before the release. */
    waitFor (None, 0.3, uris, NULL);

    sendMessage (target, xdndDrop, (long) source, 0, CurrentTime, 0, 0);
    if (! waitFor (xdndFinished, 5.0, uris, NULL))
    {
        fprintf (stderr, "the drop was not finished\n");
        return 1;
    }

    printf ("dropped\n");
    XCloseDisplay (display);
    return 0;
}
