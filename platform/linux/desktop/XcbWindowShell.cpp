/*
 * Carries window requests to an X11 window manager over Qt's own connection and keeps notification
 * icons in step with the tray. The window calls follow one path: take the connection and the
 * widget's X window, return quietly when either is missing, intern the atoms, then read or rewrite
 * properties. They therefore need a widget that already has a native window. Icons enter
 * themselves in the shell's list when made and leave it when destroyed, so the shell must outlive
 * them. A timer polls for a tray host and redocks the listed icons when one appears.
 */
#include "platform/linux/desktop/XcbWindowShell.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/desktop/NotifyIconMenu.h"
#include "platform/linux/desktop/XcbSupport.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr int kNotificationAreaPollMs = 2000;

// _NET_WM_STATE client message actions.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

// The Motif hints record: flags, functions, decorations, input mode, status.
constexpr std::uint32_t kMotifHintsFunctions = 1u << 0;
constexpr std::uint32_t kMotifHintsDecorations = 1u << 1;
// Bits of the functions and decorations words; the flags word must carry the matching kMotifHints
// bit, or the window manager ignores the value.
constexpr std::uint32_t kMotifFuncMove = 1u << 2;
constexpr std::uint32_t kMotifDecorBorder = 1u << 1;
constexpr std::uint32_t kMotifDecorTitle = 1u << 3;
constexpr std::uint32_t kMotifHintsLength = 5;

// How long a window manager may take to say what frame it will draw, and how
// often it is looked at meanwhile.
constexpr auto kFrameExtentsWait = std::chrono::milliseconds(200);
constexpr auto kFrameExtentsPoll = std::chrono::milliseconds(2);

} // namespace

class QtNotifyIcon final : public NotifyIcon {
public:
    explicit QtNotifyIcon(XcbWindowShell& shell)
        : shell_(shell),
          menu_([this] { Report(Event::ContextMenu); }, [](QMenu& menu) { return menu.platformMenu() != nullptr; })
    {
        shell_.icons_.push_back(this);
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
            [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
    }

    // Returns true even with no tray host running: the icon stays marked visible, and that mark is
    // what lets Redock show it when a host appears.
    bool Add(const QIcon& icon, const QString& tip) override
    {
        icon_.setIcon(icon);
        icon_.setToolTip(tip);
        icon_.show();
        return true;
    }

    bool Modify(const QIcon& icon, const QString& tip) override
    {
        icon_.setIcon(icon);
        icon_.setToolTip(tip);
        return icon_.isVisible();
    }

    // Without this the next PollNotificationArea could call Redock through a dangling pointer.
    ~QtNotifyIcon() override { std::erase(shell_.icons_, this); }

    bool Delete() override
    {
        const bool shown = icon_.isVisible();
        icon_.hide();
        return shown;
    }

    // On a StatusNotifierItem host Qt exports the menu and its submenus as a
    // DBusMenu; in an XEmbed area it pops the menu up itself.
    void SetMenu(QMenu* menu) override
    {
        icon_.setContextMenu(menu);
        menu_.SetMenu(menu);
    }

    // Qt looks for an XEmbed notification area only when an icon is shown.
    void Redock()
    {
        if (!icon_.isVisible())
            return;
        // Showing an already visible icon does nothing, so it has to be hidden first.
        icon_.hide();
        icon_.show();
    }

private:
    void Report(Event event) const
    {
        if (OnEvent)
            OnEvent(event);
    }

    // Turns Qt's reasons into events. A double-click in an XEmbed area arrives as Trigger, then
    // DoubleClick, and leaves as Click, DoubleClick, Click; a middle click is dropped.
    void Activated(QSystemTrayIcon::ActivationReason reason)
    {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            Report(Event::Click);
            break;
        case QSystemTrayIcon::DoubleClick:
            // Qt's XEmbed icon reports the second press of a double-click as
            // DoubleClick alone; its release is a click of its own.
            Report(Event::DoubleClick);
            Report(Event::Click);
            break;
        case QSystemTrayIcon::Context:
            menu_.ContextRequested();
            break;
        default:
            break;
        }
    }

    XcbWindowShell& shell_;
    NotifyIconMenu menu_;
    QSystemTrayIcon icon_;
};

namespace {

// Waits for the server's answer on each call; nothing is cached. The 0 asks the server to create a
// missing atom, so XCB_ATOM_NONE means the request failed, not that the name is unknown.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The X window of a top-level widget, or 0 while it has none.
xcb_window_t NativeWindow(const QWidget& window)
{
    return window.isWindow() ? static_cast<xcb_window_t>(window.internalWinId()) : 0;
}

// Reads at most 1024 32-bit values from the start of a property. A missing property, another type
// or format, and a failed request all give an empty vector, so callers cannot tell them apart. The
// values are copied because the reply frees its memory on return.
std::vector<std::uint32_t> ReadCardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// A window the window manager has taken over carries WM_STATE Normal or Iconic;
// until then (and after a withdrawal) the window's own properties are read at map time.
bool IsManaged(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_atom_t wmState = Atom(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return false;
    const std::vector<std::uint32_t> state = ReadCardinals(c, w, wmState, wmState);
    // 0 is Withdrawn: a hidden window whose property is still there counts as unmanaged.
    return !state.empty() && state.front() != 0;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t w)
{
    const XcbReply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    return reply ? reply->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// Asks the window manager to change two states in one message. It goes to the root window with the
// substructure masks, as that is where a window manager listens; the window concerned is named
// inside. The message is only queued here, and the caller flushes.
void RequestStateChange(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmState, bool add, xcb_atom_t first,
    xcb_atom_t second)
{
    const xcb_window_t root = RootOf(c, w);
    if (root == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = netWmState;
    message.data.data32[0] = add ? kStateAdd : kStateRemove;
    message.data.data32[1] = first;
    message.data.data32[2] = second;
    message.data.data32[3] = kSourceApplication;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
}

bool WindowManagerSupports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t feature)
{
    const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
    const std::vector<std::uint32_t> features = ReadCardinals(c, root, supported, XCB_ATOM_ATOM);
    return feature != XCB_ATOM_NONE && std::find(features.begin(), features.end(), feature) != features.end();
}

// Asks the window manager to set the frame extents of a window it has not
// framed yet; false where it does not offer that.
bool RequestFrameExtents(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_window_t root = RootOf(c, w);
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || !WindowManagerSupports(c, root, request))
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
}

// Before mapping, _NET_WM_STATE is the client's own property; Qt merges its own
// states into what it finds there.
void EditOwnState(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmState, bool add, xcb_atom_t first,
    xcb_atom_t second)
{
    // Starting from the present list keeps unrelated states. With {A} there, adding B and C gives
    // {A, B, C}, adding them again changes nothing, and removing them leaves {A}.
    std::vector<std::uint32_t> states = ReadCardinals(c, w, netWmState, XCB_ATOM_ATOM);
    for (const xcb_atom_t atom : {first, second}) {
        const auto at = std::find(states.begin(), states.end(), atom);
        if (add && at == states.end())
            states.push_back(atom);
        if (!add && at != states.end())
            states.erase(at);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32,
        static_cast<std::uint32_t>(states.size()), states.data());
}

} // namespace

XcbWindowShell::XcbWindowShell()
{
    notificationArea_ = QSystemTrayIcon::isSystemTrayAvailable();
    poll_.setInterval(kNotificationAreaPollMs);
    QObject::connect(&poll_, &QTimer::timeout, [this] { PollNotificationArea(); });
    poll_.start();
}

XcbWindowShell::~XcbWindowShell() = default;

std::unique_ptr<NotifyIcon> XcbWindowShell::CreateNotifyIcon()
{
    return std::make_unique<QtNotifyIcon>(*this);
}

bool XcbWindowShell::NotificationAreaAvailable() const
{
    return notificationArea_;
}

void XcbWindowShell::PollNotificationArea()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == notificationArea_)
        return;
    // Stored first, so a listener that asks NotificationAreaAvailable gets the new answer.
    notificationArea_ = available;
    if (available) {
        for (QtNotifyIcon* icon : icons_)
            icon->Redock();
    }
    if (OnNotificationAreaChanged)
        OnNotificationAreaChanged(available);
}

void XcbWindowShell::SetSkipTaskbar(QWidget& window, bool skip)
{
    xcb_connection_t* c = XcbConnection();
    const xcb_window_t w = NativeWindow(window);
    if (!c || !w)
        return;
    const xcb_atom_t netWmState = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t taskbar = Atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = Atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (netWmState == XCB_ATOM_NONE || taskbar == XCB_ATOM_NONE || pager == XCB_ATOM_NONE)
        return;
    // Once managed, the property belongs to the window manager and must be changed by request;
    // before that nobody would act on a request, so the property is edited directly.
    if (IsManaged(c, w))
        RequestStateChange(c, w, netWmState, skip, taskbar, pager);
    else
        EditOwnState(c, w, netWmState, skip, taskbar, pager);
    xcb_flush(c);
}

void XcbWindowShell::SetTitleBar(QWidget& window, bool visible)
{
    xcb_connection_t* c = XcbConnection();
    const xcb_window_t w = NativeWindow(window);
    if (!c || !w)
        return;
    const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
    if (motif == XCB_ATOM_NONE)
        return;
    std::vector<std::uint32_t> hints = ReadCardinals(c, w, motif, motif);
    // A missing property gives five zeros here, so the record is complete before its words are
    // edited.
    hints.resize(kMotifHintsLength, 0);
    hints[0] |= kMotifHintsDecorations;
    // Hiding leaves the border alone, 2, and drops other decoration bits; showing adds border and
    // title to what is there, so 2 becomes 2 | 8 = 10.
    hints[2] = visible ? hints[2] | kMotifDecorBorder | kMotifDecorTitle : kMotifDecorBorder;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, motif, motif, 32, kMotifHintsLength, hints.data());
    xcb_flush(c);
}

void XcbWindowShell::SetDialogFrame(QWidget& window)
{
    xcb_connection_t* c = XcbConnection();
    const xcb_window_t w = NativeWindow(window);
    if (!c || !w)
        return;
    const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
    if (motif == XCB_ATOM_NONE)
        return;
    // The toolkit's input mode and status stay as they are.
    std::vector<std::uint32_t> hints = ReadCardinals(c, w, motif, motif);
    hints.resize(kMotifHintsLength, 0);
    hints[0] |= kMotifHintsFunctions | kMotifHintsDecorations;
    // Moving is the one function offered, which leaves out resizing, minimising and maximising;
    // title and border are set outright, not merged as in SetTitleBar.
    hints[1] = kMotifFuncMove;
    hints[2] = kMotifDecorBorder | kMotifDecorTitle;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, motif, motif, 32, kMotifHintsLength, hints.data());
    xcb_flush(c);
}

// Returns the widths of the window manager's frame, or zero margins when they are unknown. For a
// window not yet managed it may block the calling thread for about 200 ms, waiting for the reply
// to RequestFrameExtents.
QMargins XcbWindowShell::FrameMargins(QWidget& window)
{
    xcb_connection_t* c = XcbConnection();
    const xcb_window_t w = NativeWindow(window);
    if (!c || !w)
        return {};
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return {};
    const auto read = [&] { return ReadCardinals(c, w, extents, XCB_ATOM_CARDINAL); };
    std::vector<std::uint32_t> frame = read();
    if (!IsManaged(c, w) && RequestFrameExtents(c, w)) {
        const auto deadline = std::chrono::steady_clock::now() + kFrameExtentsWait;
        // Reading comes before the clock is checked, so the property is looked at once more even
        // when the deadline has passed.
        while ((frame = read()).size() != 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kFrameExtentsPoll);
    }
    if (frame.size() != 4)
        return {};
    // Left, right, top, bottom.
    const auto side = [&frame](std::size_t i) { return static_cast<int>(frame[i]); };
    // QMargins takes left, top, right, bottom, hence the swapped indices: extents {2, 3, 24, 5}
    // become QMargins(2, 24, 3, 5).
    return QMargins(side(0), side(2), side(1), side(3));
}

WindowShell& LinuxPlatform::Shell()
{
    // Made on first use, so the tray query and the polling start then; the application object must
    // exist by that time.
    if (!shell_)
        shell_ = std::make_unique<XcbWindowShell>();
    return *shell_;
}

} // namespace platform
