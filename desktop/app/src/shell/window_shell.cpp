/*
 * Runs the program's GTK windows, each with a WebKit view, and carries messages between their
 * pages and the program. An invocation posted by a page is read on the main thread, parsed by
 * invocation_reader_, then checked and dispatched on the main thread again; its answer may come
 * from any thread through a ReplyRoute. Replies and events share one queue per window, flushed
 * into the page as a single script call. Texts too large for a message travel over the program's
 * own URI scheme through stores that give them out once. Window state belongs to the main thread,
 * so operations such as show() hop there first.
 */
#include "shell/window_shell.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <future>
#include <optional>
#include <vector>

#include "infrastructure/platform.hpp"
#include "records/json/json_writer.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_messages.hpp"
#include "shell/page_script.hpp"
#include "shell/software_gl.hpp"
#include "shell/web_window.hpp"

namespace quirevane::shell {

namespace {

// create_window() spells this name out again in the signal detail
// script-message-received::quirevane; changed here alone, the page's messages would no longer
// reach on_script_message().
constexpr const char* message_channel = "quirevane";
constexpr const char* close_requested_event = "quirevane://close-requested";
constexpr const char* focus_event = "quirevane://focus";
// The shell's own addresses under the program's origin, where no asset of the front end lies.
constexpr std::string_view transport_prefix = "/.quirevane/";

// The closing slash marks the end of the origin. Without it an address whose host merely begins
// with the same letters would pass the starts_with() checks.
std::string own_page_prefix() {
    return std::string(app_origin) + "/";
}

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

using SharedText = std::shared_ptr<const std::string>;

// GBytes over shared text, which it keeps alive.
struct Bytes {
    struct Unref {
        void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
    };
    using Owner = std::unique_ptr<GBytes, Unref>;
    static Owner sharing(SharedText text) {
        // Pointer and size are read before text is moved into the heap-held SharedText, as the
        // evaluation order of call arguments is not fixed. The string object itself never moves,
        // so the pointer stays valid until GBytes drops its last reference and the free function
        // deletes the holder.
        const auto* data = text->data();
        const auto size = text->size();
        return Owner(g_bytes_new_with_free_func(
            data, size, [](gpointer held) { delete static_cast<SharedText*>(held); },
            new SharedText(std::move(text))));
    }
};

// Serves the text without copying it: the stream holds the bytes and the bytes hold the shared
// string, so the owners here may go out of scope while WebKit is still reading.
void finish_with_text(WebKitURISchemeRequest* request, SharedText text, const char* content_type) {
    auto bytes = Bytes::sharing(std::move(text));
    std::unique_ptr<GInputStream, GObjectDeleter> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    std::unique_ptr<WebKitURISchemeResponse, GObjectDeleter> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Ends the request with a GIO error, so the page sees a failed load rather than a response with a
// status code.
void finish_not_found(WebKitURISchemeRequest* request) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                                          webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
}

// The body a page posted with its request, read whole; none when the request has none. WebKit
// gives no length with a posted body; the page's own length header, when it has one, lets a large
// body be read into one buffer of that size instead of a growing one.
std::optional<std::string> read_request_body(WebKitURISchemeRequest* request) {
    std::unique_ptr<GInputStream, GObjectDeleter> body(webkit_uri_scheme_request_get_http_body(request));
    if (!body) return std::nullopt;
    std::string text;
    // Limits what the header alone can make the program allocate to 1 GiB. A body announced as
    // larger is still read; the string then grows as the data arrives.
    constexpr std::size_t largest_reserve = std::size_t(1) << 30;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        const char* announced = soup_message_headers_get_one(headers, upload_length_header);
        std::size_t length = 0;
        const std::string_view digits = announced ? announced : "";
        // A missing header gives empty digits and an error, hence no reservation. The number is
        // only a hint: a wrong one changes how often the string reallocates, not what is returned.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), length).ec == std::errc() &&
            length <= largest_reserve)
            text.reserve(length);
    }
    std::vector<char> chunk(1 << 20);
    for (;;) {
        // A read gives the number of bytes, 0 at the end and -1 on an error. On an error the part
        // already read is thrown away, so a caller never receives a text that was cut off.
        const gssize got = g_input_stream_read(body.get(), chunk.data(), chunk.size(), nullptr, nullptr);
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

// A reply larger than this is fetched by the page over the program's own scheme rather than
// handed over as an argument of the script call; the page uploads invocations from the same size.
constexpr std::size_t largest_handed_reply = 64 * 1024;

// The way back of one invocation's reply: to the page that made it, under the page's number for
// it. Answers once, from any thread; an invocation that ends without an answer is answered so
// when the last holder lets it go. It holds no object of the webview or of JavaScriptCore: the
// reply goes as text, by the road the events take, so how long a command runs never matters to
// the webview.
class ReplyRoute {
public:
    // Runs on the main thread with the reply's message.
    using Deliver = std::function<void(std::uint64_t id, std::string message)>;

    ReplyRoute(std::uint64_t id, Deliver deliver) : id_(id), deliver_(std::move(deliver)) {}
    // Does nothing after a real answer: answered_ is set by then and send() returns at once.
    ~ReplyRoute() { send(std::unexpected(std::string("the command ended without a reply"))); }
    // A copy would have a flag of its own and could answer the same invocation again; holders
    // share one route through a shared_ptr instead.
    ReplyRoute(const ReplyRoute&) = delete;
    ReplyRoute& operator=(const ReplyRoute&) = delete;

    void send(const std::expected<std::string, std::string>& result) {
        // exchange() sets the flag and reads its old value in one step, so of two threads
        // answering together only one goes on.
        if (answered_.exchange(true)) return;
        // The message is made on the answering thread, which is often not the main one.
        std::string message = reply_message(id_, result);
        if (on_main_thread()) {
            deliver_(id_, std::move(message));
            return;
        }
        // The task carries its own copies of the number and the deliverer instead of this, because
        // the route may be gone before the main loop gets to it.
        post_to_main_thread([id = id_, deliver = deliver_, message = std::move(message)]() mutable {
            deliver(id, std::move(message));
        });
    }

private:
    std::uint64_t id_;
    Deliver deliver_;
    std::atomic<bool> answered_ = false;
};

// An invocation the page uploaded names its text in a small script message of this form.
std::optional<std::string_view> uploaded_invocation_path(std::string_view text) {
    // The form is compared as text, not parsed: {"upload":"/.quirevane/upload/x"} gives
    // /.quirevane/upload/x. Other spacing, more keys or more than 256 bytes make it an ordinary
    // invocation. Nothing is unescaped, and the result points into the given text.
    constexpr std::string_view head = "{\"upload\":\"";
    constexpr std::string_view tail = "\"}";
    if (text.size() > 256 || !text.starts_with(head) || !text.ends_with(tail)) return std::nullopt;
    return text.substr(head.size(), text.size() - head.size() - tail.size());
}

}  // namespace

// The address is asked for anew on each call because a navigation changes it; a view without one
// counts as not showing an own page.
bool WebWindow::shows_own_page() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string_view(uri).starts_with(own_page_prefix());
}

struct WindowShell::WebContextOwner {
    std::unique_ptr<WebKitWebContext, GObjectDeleter> context;
    // Decided once at start, on a thread of its own (an EGL context costs about 0.1 s): with
    // software GL only, the views draw without compositing.
    std::shared_future<bool> without_compositing;

    // get() waits for the probe that create() started, so the first window may block here; later
    // calls find the result ready. A shared_future allows the repeated get() that a plain future
    // does not.
    WebKitHardwareAccelerationPolicy acceleration() const {
        return without_compositing.get() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    }
};

// The GTK and WebKit signal handlers of one window.
struct WebWindowSignals {
    // The page's message is read here and nothing of it is kept: the text is adopted as bytes.
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* window = static_cast<WebWindow*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        // Taking the string as bytes keeps its length, so a NUL character inside it does not cut
        // the message short.
        std::shared_ptr<GBytes> bytes(jsc_value_to_string_as_bytes(value), g_bytes_unref);
        gsize size = 0;
        const auto* message_data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // Without its number an invocation could not be answered; the page script always gives one.
        const auto posted = read_posted_invocation(std::string_view(message_data, size));
        if (!posted) return;

        // Label and page number are copied now, so a later answer is matched against the page that
        // asked, even if the window has navigated or closed since. The weak pointer tells whether
        // the shell still exists. The route delivers on the main thread.
        auto route = std::make_shared<ReplyRoute>(
            posted->id, [shell = window->shell, alive = std::weak_ptr<const char>(window->shell->alive_),
                         label = window->label, page = window->page](std::uint64_t id, std::string message) {
                if (!alive.expired()) shell->deliver_reply(label, page, id, std::move(message));
            });
        // The callback shares ownership of the route: if each copy of it is dropped unused, the
        // route's destructor still answers the page.
        InvokeReply answer = [route](std::expected<std::string, std::string> reply) { route->send(reply); };

        // The text travels together with the owner of its storage: the message's bytes here, the
        // shared upload further down.
        records::InvocationText text{bytes, posted->text};
        if (auto path = uploaded_invocation_path(text.text)) {
            // An uploaded invocation counts once, for the window that uploaded it.
            auto uploaded = window->shell->uploads_.take(window->label, *path);
            // An address that names nothing for this window leaves an empty invocation. It still
            // goes on with its answer callback, so the page is not left waiting.
            text = uploaded ? records::InvocationText{*uploaded, **uploaded} : records::InvocationText{};
        }
        // Whether the page is the program's own is settled on arrival and passed along, because
        // the view may show something else by the time the text has been parsed.
        window->shell->receive_invocation(window->label, window->shows_own_page(), std::move(text),
                                          std::move(answer));
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        // FALSE leaves the decision to WebKit's default handling; this handler judges only
        // navigations and requests for new windows.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool own = uri.starts_with(own_page_prefix()) || uri == "about:blank";
        // An own address may load in its view, but one that asks for a new window is ignored below
        // and opens nothing. A foreign address is ignored in both cases and goes to the browser
        // only after a user gesture.
        if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        // Other origins never load inside a window; a link the user follows opens in the browser.
        webkit_policy_decision_ignore(decision);
        if (!own && webkit_navigation_action_is_user_gesture(action))
            (void)infrastructure::platform::open_address(uri);
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* window = static_cast<WebWindow*>(data);
        // At the commit the new page replaces the old one, so whatever was kept for the old page
        // goes now. Doing this when the load finishes would also wipe listeners that the new
        // page's scripts had registered in the meantime.
        if (event != WEBKIT_LOAD_COMMITTED) return;
        window->page += 1;  // replies to the page that went are dropped
        window->shell->events().forget_window(window->label);
        window->shell->uploads_.forget_window(window->label);
        window->shell->replies_.forget_window(window->label);
        window->shell->queued_messages_.erase(window->label);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* window = static_cast<WebWindow*>(data);
        auto& events = window->shell->events();
        // FALSE lets GTK go on to destroy the window, so a page that does not listen for the event
        // cannot keep it open.
        if (!events.window_listens(window->label, close_requested_event)) return FALSE;
        (void)events.emit_to(window->label, close_requested_event, "null");
        return TRUE;  // the page decides, and destroys the window when it lets the close through
    }

    static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
        auto* window = static_cast<WebWindow*>(data);
        auto& events = window->shell->events();
        // Connected to both focus signals: event->in is nonzero when the window gains the focus.
        // FALSE is returned below so that GTK's own focus handling still runs.
        if (events.window_listens(window->label, focus_event))
            (void)events.emit_to(window->label, focus_event, event->in != 0 ? "true" : "false");
        return FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* window = static_cast<WebWindow*>(data);
        // This call erases the WebWindow, so window must not be used after it.
        window->shell->window_destroyed(window->label);
    }

    static void serve_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* shell = static_cast<WindowShell*>(data);
        const char* given_path = webkit_uri_scheme_request_get_path(request);
        const char* path = given_path ? given_path : "/";
        // Checked ahead of the assets, so a path below this prefix is never looked up among the
        // front end's files.
        if (std::string_view(path).starts_with(transport_prefix)) {
            serve_transport(*shell, request);
            return;
        }
        auto served = shell->context_.assets.serve(path);
        if (!served) {
            finish_not_found(request);
            return;
        }
        finish_with_text(request, std::make_shared<const std::string>(std::move(served->bytes)),
                         served->content_type.c_str());
    }

    // The shell's own address for uploads answers only the program's own page in the view that
    // asks, as invocations do; anything else under it is not found.
    static void serve_transport(WindowShell& shell, WebKitURISchemeRequest* request) {
        WebWindow* window = nullptr;
        // The request knows its view but not its window, so the window is found by comparing
        // views; without a match the request ends as not found.
        for (auto& [label, candidate] : shell.windows_)
            if (candidate->view == webkit_uri_scheme_request_get_web_view(request)) window = candidate.get();
        const char* given_path = webkit_uri_scheme_request_get_path(request);
        const std::string_view path = given_path ? given_path : "";
        const std::string_view address = webkit_uri_scheme_request_get_uri(request);
        // The whole address has to be the origin followed by exactly the path. With a query, as in
        // /.quirevane/upload?x, or with another host under the same scheme, the two differ and the
        // request is refused.
        const bool own_address =
            address.starts_with(app_origin) && address.substr(std::string_view(app_origin).size()) == path;
        if (!window || !window->shows_own_page() || !own_address) {
            finish_not_found(request);
            return;
        }
        if (path == upload_path) {
            keep_upload(*window, request);
            return;
        }
        // A large reply, given once to the page it answers.
        auto reply = path.starts_with(reply_path) ? shell.replies_.take(window->label, path) : std::nullopt;
        // Covers addresses outside reply_path, replies kept for another window and a second fetch
        // of the same reply, as take() removes what it returns.
        if (!reply) {
            finish_not_found(request);
            return;
        }
        finish_with_text(request, std::move(*reply), "application/json");
    }

    // Keeps the text of an invocation too large for a script message until the page names it in
    // one; the response is that small message.
    static void keep_upload(WebWindow& window, WebKitURISchemeRequest* request) {
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        // A method other than POST, a missing body and a failed read all leave nothing in the
        // store.
        auto body = method && std::string_view(method) == "POST" ? read_request_body(request) : std::nullopt;
        if (!body) {
            finish_not_found(request);
            return;
        }
        // Builds a text such as {"upload":"/.quirevane/upload/x"}. It has to stay in the exact
        // form that uploaded_invocation_path() compares against, without spaces or further keys.
        std::string message = "{\"upload\":";
        records::append_json_string(
            message,
            window.shell->uploads_.keep(window.label, std::make_shared<const std::string>(std::move(*body))));
        message += "}";
        finish_with_text(request, std::make_shared<const std::string>(std::move(message)),
                         "application/json");
    }

    // Hands the automation session the view of the existing main window instead of making a new
    // one; create_window() marks that view as controlled by automation. Null when there is no main
    // window.
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
        auto* shell = static_cast<WindowShell*>(data);
        auto* main = shell->find_window("main");
        return main ? main->view : nullptr;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* shell = static_cast<WindowShell*>(data);
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, shell->context_.identity.product_name.c_str());
        // sscanf() leaves the parts it does not find at these zeros: a version 1.2 gives 1, 2 and
        // 0.
        unsigned major = 0, minor = 0, micro = 0;
        std::sscanf(shell->context_.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        webkit_application_info_set_version(info, major, minor, micro);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
    }
};

// The scopes are built from context_ and options_, since the parameters have been moved from by
// then. Members are initialized in the order the class declares them, so those two have to come
// first there.
WindowShell::WindowShell(ShellContext context, ShellOptions options)
    : context_(std::move(context)),
      options_(std::move(options)),
      events_(
          [this](const std::string& label, const std::string& message) { deliver_event(label, message); }),
      path_scope_(context_.permissions.module_scopes["fs"], options_.scope_folders),
      url_scope_(context_.permissions.module_scopes["opener"]),
      web_context_(std::make_unique<WebContextOwner>()) {}

std::expected<std::unique_ptr<WindowShell>, std::string> WindowShell::create(ShellContext context,
                                                                             ShellOptions options) {
    // Unlike gtk_init(), this reports a missing display instead of ending the process. The thread
    // that gets past it is claimed as the main thread, so create() has to be called on the thread
    // that will call run().
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
    claim_main_thread();
    std::unique_ptr<WindowShell> shell(new WindowShell(std::move(context), std::move(options)));

    const auto data_dir = shell->options_.website_data_dir;
    std::unique_ptr<WebKitWebsiteDataManager, GObjectDeleter> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (data_dir / "data").c_str(),
                     "base-cache-directory", (data_dir / "cache").c_str(), nullptr)));
    shell->web_context_->context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    auto* web_context = shell->web_context_->context.get();
    // Compositing on software GL (or on none) costs the web process frames of hundreds of
    // milliseconds, far more than drawing without it. WebKit's own switch that asks for
    // compositing, when set, is chosen over this guess.
    const bool compositing_asked = std::getenv("WEBKIT_FORCE_COMPOSITING_MODE") != nullptr;
    // The environment is read above on this thread and only its result goes to the new one. When
    // compositing was asked for, the probe is skipped altogether.
    shell->web_context_->without_compositing = std::async(
        std::launch::async, [compositing_asked] { return !compositing_asked && only_software_gl(); });

    // WebKit keeps the shell's bare address as callback data, so the object has to stay in place;
    // handing on the unique_ptr does not move it.
    webkit_web_context_register_uri_scheme(web_context, app_scheme, WebWindowSignals::serve_request,
                                           shell.get(), nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);

    if (const auto& icon = shell->context_.default_window_icon; !icon.rgba.empty()) {
        // GTK keeps the default icon for the rest of the process, beyond this shell: its pixels
        // are a copy of their own.
        std::unique_ptr<GBytes, Bytes::Unref> pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
        // Rows are packed without padding at four bytes a pixel: a 32 by 32 icon has rows of 128
        // bytes and needs 4096 bytes in all.
        std::unique_ptr<GdkPixbuf, GObjectDeleter> pixbuf(gdk_pixbuf_new_from_bytes(
            pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
        gtk_window_set_default_icon(pixbuf.get());
    }

    if (shell->options_.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started",
                         G_CALLBACK(WebWindowSignals::on_automation_started), shell.get());
    }
    return shell;
}

WindowShell::~WindowShell() {
    // Cleared first so that window_destroyed() does not call gtk_main_quit() for the last window.
    // The loop takes begin() afresh each time because every destroy erases an entry, which is also
    // what brings it to an end.
    running_ = false;
    while (!windows_.empty()) {
        auto* window = windows_.begin()->second->window;
        gtk_widget_destroy(GTK_WIDGET(window));  // on_destroy removes the entry
    }
}

void WindowShell::set_own_command_handler(OwnCommandHandler handler) {
    own_commands_ = std::move(handler);
}

std::expected<void, std::string> WindowShell::create_window(const WindowConfig& config) {
    if (windows_.contains(config.label))
        return std::unexpected(fmt::format("a window labelled {} already exists", config.label));
    // The signal handlers below keep this object's bare address, which stays the same when the
    // unique_ptr is moved into windows_ at the end.
    auto window = std::make_unique<WebWindow>();
    window->label = config.label;
    window->shell = this;

    auto* content = webkit_user_content_manager_new();
    // The script goes only into the top frame of pages matching this pattern, and at document
    // start, ahead of the page's own scripts.
    const char* allowed_pages[] = {"quirevane://*/*", nullptr};
    auto* script =
        webkit_user_script_new(page_script(config.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed_pages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, message_channel);
    g_signal_connect(content, "script-message-received::quirevane",
                     G_CALLBACK(WebWindowSignals::on_script_message), window.get());

    const bool automated = options_.automation && config.label == "main";
    // These properties can be set only while the view is constructed, hence g_object_new() with
    // all of them instead of setters afterwards.
    window->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_->context.get(), "user-content-manager",
                     content, "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    g_object_unref(content);  // the view holds it
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window->view),
                                                     web_context_->acceleration());
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(WebWindowSignals::on_decide_policy),
                     window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(WebWindowSignals::on_load_changed),
                     window.get());

    window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window->window, config.title.c_str());
    gtk_window_set_default_size(window->window, config.width, config.height);
    // One given limit is enough to set the hint; the other becomes 0, which is no minimum: a
    // min_width of 400 alone gives 400 by 0.
    if (config.min_width || config.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = config.min_width.value_or(0);
        geometry.min_height = config.min_height.value_or(0);
        gtk_window_set_geometry_hints(window->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window->window, config.resizable);
    gtk_window_set_deletable(window->window, config.closable);
    gtk_window_set_keep_above(window->window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window->window, config.skip_taskbar);
    gtk_window_set_accept_focus(window->window, config.focus);
    gtk_window_set_focus_on_map(window->window, config.focus_on_show);
    if (config.centered) gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);
    // GTK 3 offers no single switch for these buttons; a dialog-type window shows neither.
    if (!config.minimizable || !config.maximizable)
        gtk_window_set_type_hint(window->window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    g_signal_connect(window->window, "delete-event", G_CALLBACK(WebWindowSignals::on_delete), window.get());
    g_signal_connect(window->window, "focus-in-event", G_CALLBACK(WebWindowSignals::on_focus_change),
                     window.get());
    g_signal_connect(window->window, "focus-out-event", G_CALLBACK(WebWindowSignals::on_focus_change),
                     window.get());
    // Runs however the window ends, whether by the user's close, close_window() or the shell's
    // destructor, so the clean-up in window_destroyed() has a single entry point.
    g_signal_connect(window->window, "destroy", G_CALLBACK(WebWindowSignals::on_destroy), window.get());

    std::string address = own_page_prefix() + config.page;
#ifdef QUIREVANE_DEVELOPMENT_BUILD
    if (context_.development_url) address = *context_.development_url + "/" + config.page;
#endif
    webkit_web_view_load_uri(window->view, address.c_str());
    if (config.visible) gtk_widget_show_all(GTK_WIDGET(window->window));
    // From here windows_ owns the object. The load above has only been started and reports from
    // the main loop, by which time find_window() knows the label.
    windows_.emplace(config.label, std::move(window));
    return {};
}

void WindowShell::window_destroyed(const std::string& label) {
    // These stores are keyed by label, so anything left behind would pass to a window opened later
    // under the same label.
    events_.forget_window(label);
    uploads_.forget_window(label);
    replies_.forget_window(label);
    queued_messages_.erase(label);
    // on_destroy() passes the label stored in the very object that is erased here, so the erase
    // comes after the other uses and label must not be read below it.
    windows_.erase(label);
    // run() sets running_ just around gtk_main(), so closing the last window ends the loop only
    // when there is one to end.
    if (windows_.empty() && running_) gtk_main_quit();
}

void WindowShell::deliver_event(const std::string& label, const std::string& message) {
    // The message later becomes a GVariant string, which has to be valid UTF-8. Replies do not
    // need this step, as reply_message() has already replaced invalid bytes.
    queue_message(label, valid_utf8(message));
}

void WindowShell::deliver_reply(const std::string& label, std::uint64_t page, std::uint64_t id,
                                std::string message) {
    auto* window = find_window(label);
    // A different page number means that the view has committed another page since the invocation,
    // and the number in this reply could match one of that page's own.
    if (!window || window->page != page) return;
    // The limit is 65536 bytes: a message of that size is still handed over, one byte more goes to
    // replies_. The page then gets a short message with the address and fetches the whole reply
    // message from there.
    if (message.size() > largest_handed_reply) {
        const auto address = replies_.keep(label, std::make_shared<const std::string>(std::move(message)));
        message = fetched_reply_message(id, address);
    }
    queue_message(label, std::move(message));
}

void WindowShell::queue_message(const std::string& label, std::string message) {
    auto* window = find_window(label);
    // Messages for a view that is away from the program's own pages are dropped, not saved up for
    // its return.
    if (!window || !window->shows_own_page()) return;
    auto& queued = queued_messages_[label];
    // Only the first message in an empty queue posts a flush, and later ones ride along: three
    // messages queued in one turn make one script call. The flush has to run after the push below,
    // because it takes the whole queue out.
    if (queued.empty()) post_to_main_thread([this, label] { flush_messages(label); });
    queued.push_back(std::move(message));
}

void WindowShell::flush_messages(const std::string& label) {
    // Taking the queue out first lets messages that arrive later start a new queue with a flush of
    // its own. The queue may also have been erased by a page load or the window's end since the
    // flush was posted, and the view may have navigated, so both are checked again.
    auto queued = queued_messages_.extract(label);
    auto* window = find_window(label);
    if (queued.empty() || !window || !window->shows_own_page()) return;
    GVariantBuilder messages;
    g_variant_builder_init(&messages, G_VARIANT_TYPE("a{sv}"));
    std::size_t position = 0;
    // The keys are positions, "0", "1" and so on, so the order in which the messages were queued
    // travels with them.
    for (const auto& message : queued.mapped())
        g_variant_builder_add(&messages, "{sv}", std::to_string(position++).c_str(),
                              g_variant_new_string(message.c_str()));
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "messages", g_variant_builder_end(&messages));
    // The -1 marks the script as null-terminated. No callback is given, so an error thrown by the
    // page's code is not reported here.
    webkit_web_view_call_async_javascript_function(window->view, page_event_delivery, -1,
                                                   g_variant_builder_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

void WindowShell::receive_invocation(std::string window_label, bool from_own_page,
                                     records::InvocationText text, InvokeReply reply) {
    // The text is parsed away from the main loop, and the result is posted back because
    // handle_invoke() reads window state. The reply callback is moved from step to step; if a step
    // is dropped, its release makes the route answer the page.
    invocation_reader_.post([this, window_label = std::move(window_label), from_own_page,
                             text = std::move(text), reply = std::move(reply)]() mutable {
        auto invocation = records::parse_invocation(std::move(text));
        post_to_main_thread([this, window_label = std::move(window_label), from_own_page,
                             invocation = std::move(invocation), reply = std::move(reply)]() mutable {
            if (!invocation) {
                reply(std::unexpected(std::string("malformed invocation")));
                return;
            }
            handle_invoke(window_label, from_own_page, std::move(*invocation), std::move(reply));
        });
    });
}

// Decides who may run what: first the page's origin, then either the permissions for shell:
// commands or the list of windows barred from the program's own commands. Each path either answers
// with an error and returns or passes the reply callback on.
void WindowShell::handle_invoke(const std::string& window_label, bool from_own_page,
                                records::Invocation invocation, InvokeReply reply) {
    const std::string& command = invocation.command;
    if (!from_own_page) {
        reply(std::unexpected(std::string("invocations are accepted only from the program's own pages")));
        return;
    }
    if (command.starts_with("shell:")) {
        if (!context_.permissions.allows(command, window_label, from_own_page)) {
            reply(std::unexpected(refusal_text(command, window_label)));
            return;
        }
        // The window may have been closed while its invocation was being parsed.
        auto* window = find_window(window_label);
        if (!window) {
            reply(std::unexpected(fmt::format("window not found: {}", window_label)));
            return;
        }
        run_shell_command(*window, command, invocation.arguments, std::move(reply));
        return;
    }
    if (context_.windows_without_own_commands.contains(window_label)) {
        reply(std::unexpected(fmt::format("{} not allowed on window {}", command, window_label)));
        return;
    }
    if (!own_commands_) {
        reply(std::unexpected(fmt::format("Command {} not found", command)));
        return;
    }
    // command refers into invocation, so only the arguments are moved out; moving the whole
    // invocation would take the name away as well.
    own_commands_(command, std::move(invocation.arguments), window_label, std::move(reply));
}

// windows_ is read without a lock, so this belongs on the main thread. The pointer lasts until
// window_destroyed() erases the entry, so look the window up again in each posted task instead of
// keeping it.
WebWindow* WindowShell::find_window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Runs operation on the main thread and returns its outcome to the calling one. The caller waits
// for the result, which is why operation can be captured by reference.
template <typename Operation>
std::expected<void, std::string> WindowShell::on_window(std::string_view label, Operation operation) {
    return run_on_main_thread(
        [this, label = std::string(label), &operation]() -> std::expected<void, std::string> {
            auto* window = find_window(label);
            if (!window) return std::unexpected(fmt::format("window not found: {}", label));
            // The operation may destroy the window, as the one in close_window() does, so window
            // must not be touched after this call.
            operation(*window);
            return {};
        });
}

std::expected<void, std::string> WindowShell::show(std::string_view label) {
    return on_window(label, [](WebWindow& w) { gtk_widget_show_all(GTK_WIDGET(w.window)); });
}

std::expected<void, std::string> WindowShell::unminimize(std::string_view label) {
    return on_window(label, [](WebWindow& w) { gtk_window_deiconify(w.window); });
}

std::expected<void, std::string> WindowShell::focus(std::string_view label) {
    // Presenting raises the toplevel; the view then takes the keyboard focus within it, so that
    // keys reach the page.
    return on_window(label, [](WebWindow& w) {
        gtk_window_present(w.window);
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
}

std::expected<void, std::string> WindowShell::set_always_on_top(std::string_view label, bool on_top) {
    return on_window(label, [on_top](WebWindow& w) { gtk_window_set_keep_above(w.window, on_top); });
}

void WindowShell::present_soon(std::string label, std::string startup_id,
                               std::function<void(std::expected<void, std::string>)> done) {
    // Unlike on_window(), this does not wait: the caller may be gone when the task runs, so
    // everything is captured by value and the outcome goes to done on the main thread.
    post_to_main_thread(
        [this, label = std::move(label), startup_id = std::move(startup_id), done = std::move(done)] {
            auto* window = find_window(label);
            if (!window) {
                done(std::unexpected(fmt::format("window not found: {}", label)));
                return;
            }
            // The id carries the time of the user's request, which lets the desktop give the focus.
            if (!startup_id.empty()) gtk_window_set_startup_id(window->window, startup_id.c_str());
            // Comes after the startup id is set, since the id has to be known when the desktop is
            // asked to bring the window forward.
            gtk_window_present(window->window);
            gtk_widget_grab_focus(GTK_WIDGET(window->view));
            done({});
        });
}

std::expected<void, std::string> WindowShell::open_window(const WindowConfig& config) {
    // config can be captured by reference because the call returns only after create_window() has
    // finished.
    return run_on_main_thread([this, &config] { return create_window(config); });
}

std::expected<void, std::string> WindowShell::close_window(std::string_view label) {
    // Destroying the widget sends no delete-event, so the page is not asked through its
    // close-requested listener. That makes this the way to close a window once its page has
    // agreed.
    return on_window(label, [](WebWindow& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); });
}

bool WindowShell::has_window(std::string_view label) {
    return run_on_main_thread([this, label = std::string(label)] { return find_window(label) != nullptr; });
}

template <typename Measure>
std::expected<PixelSize, std::string> WindowShell::measure_window(std::string_view label, Measure measure) {
    return run_on_main_thread(
        [this, label = std::string(label), &measure]() -> std::expected<PixelSize, std::string> {
            auto* window = find_window(label);
            if (!window) return std::unexpected(fmt::format("window not found: {}", label));
            // The GdkWindow comes into being when the widget is realized, so a window created
            // invisible and not shown yet has nothing to measure.
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
            if (!surface) return std::unexpected(fmt::format("window {} is not shown", label));
            return measure(surface);
        });
}

std::expected<PixelSize, std::string> WindowShell::outer_size(std::string_view label) {
    return measure_window(label, [](GdkWindow* surface) -> std::expected<PixelSize, std::string> {
        // GDK gives the frame in logical pixels, and the scale turns them into physical ones: 800
        // by 600 at scale 2 gives 1600 by 1200.
        GdkRectangle frame{};
        gdk_window_get_frame_extents(surface, &frame);
        const int scale = gdk_window_get_scale_factor(surface);
        return PixelSize{frame.width * scale, frame.height * scale};
    });
}

std::expected<PixelRect, std::string> WindowShell::outer_frame(std::string_view label) {
    return run_on_main_thread([this, label = std::string(label)]() -> std::expected<PixelRect, std::string> {
        auto* window = find_window(label);
        if (!window) return std::unexpected(fmt::format("window not found: {}", label));
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
        // A window hidden after it was shown keeps its GdkWindow, so visibility is asked
        // separately. measure_window() has no such check and still gives a size for a hidden
        // window.
        if (!surface || !gtk_widget_get_visible(GTK_WIDGET(window->window)))
            return std::unexpected(fmt::format("window {} is not shown", label));
        GdkRectangle frame{};
        gdk_window_get_frame_extents(surface, &frame);
        const int scale = gdk_window_get_scale_factor(surface);
        // The position is scaled like the size, matching the division in move_window(): x 100 at
        // scale 2 is reported as 200, and moving to 200 leads back to 100.
        return PixelRect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
    });
}

std::expected<PixelSize, std::string> WindowShell::monitor_size(std::string_view label) {
    return measure_window(label, [](GdkWindow* surface) -> std::expected<PixelSize, std::string> {
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
        if (!monitor) return std::unexpected(std::string("the window is on no monitor"));
        GdkRectangle area{};
        // This is the monitor's whole area, including what panels and docks cover, not the work
        // area.
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        return PixelSize{area.width * scale, area.height * scale};
    });
}

std::expected<void, std::string> WindowShell::move_window(std::string_view label, int x, int y) {
    return on_window(label, [x, y](WebWindow& w) {
        // GTK places windows in logical pixels.
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        // Integer division drops the remainder: x 301 at scale 2 becomes 150, which is 300 in
        // physical pixels.
        gtk_window_move(w.window, x / scale, y / scale);
    });
}

std::expected<void, std::string> WindowShell::run() {
    // The first window that cannot be created ends run() before the loop starts; those already
    // made stay in windows_ until the shell is destroyed.
    for (const auto& config : context_.windows) {
        auto created = create_window(config);
        if (!created) return created;
    }
    // Without a window there would be no last one whose closing ends the loop.
    if (windows_.empty()) return std::unexpected(std::string("the context declares no window"));
    running_ = true;
    gtk_main();
    running_ = false;
    return {};
}

void WindowShell::quit() {
    // Posting lets any thread ask for the end. Windows still open are not closed here; the shell's
    // destructor destroys them.
    post_to_main_thread([] { gtk_main_quit(); });
}

}  // namespace quirevane::shell
