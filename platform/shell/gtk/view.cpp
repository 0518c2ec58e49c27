/*
 * Builds the web view and wires its signals to the shell. Page messages under the handler name
 * quobel go to on_message, scripts are injected at document start, loads reset the event queue and
 * pending answer slices, navigation is held to the app's own addresses, and script dialogs go to
 * on_script_dialog. When file drops are enabled, external URI-list drags pass through the
 * DragSession. Each step's events are pushed, its data requests are made, and a leave is reported
 * only after a short delay.
 */
#include "platform/shell/gtk/shell_private.hpp"

#include <cstdlib>
#include <string>

#include "platform/opener/opener.hpp"
#include "platform/shell/addresses.hpp"
#include "platform/shell/page_scripts.hpp"

namespace shell {

namespace {

bool is_external_file_drag(GtkWidget* widget, GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag)) return false;  // the page's own drags stay with the view
  // A one-entry target list is built and released on each call. It asks GTK whether the drag
  // offers text/uri-list to this widget; GDK_NONE means it does not.
  static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  GtkTargetList* wanted = gtk_target_list_new(&uri_list, 1);
  GdkAtom target = gtk_drag_dest_find_target(widget, drag, wanted);
  gtk_target_list_unref(wanted);
  return target != GDK_NONE;
}

}  // namespace

void Shell::Impl::build_view() {
  content = webkit_user_content_manager_new();
  // The handler is registered in the default script world, and its name must match the signal
  // detail below.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quobel", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quobel",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_message(value, reply);
                     // Returning TRUE marks the message as handled, which leaves answering reply
                     // to on_message.
                     return TRUE;
                   }),
                   this);
  auto add_script = [this](std::string_view source) {
    // The view is copied because webkit_user_script_new needs a NUL-terminated string. The manager
    // keeps its own reference, so the script is released at once.
    std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  // Every script goes to the top frame only and is injected at document start, before the page's
  // own scripts run.
  add_script(bridge_script());
  // Under automation WebDriver answers alert and confirm itself.
  if (!config.automation) add_script(kDialogScript);
  add_script(kOpenerScript);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Any value of QUOBEL_WEB_CONSOLE, even an empty one, copies the page's console messages to
  // stdout.
  if (std::getenv("QUOBEL_WEB_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // With compositing off, the engine is held to software drawing.
  if (compositing == Compositing::off) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // g_object_new sets is-controlled-by-automation while the view is constructed. The view holds
  // its own reference to the settings, so the local one is dropped.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, "is-controlled-by-automation",
                                      config.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // A new document gets the events from its own ready signal on.
                     // The page's process loaded its extension before any page: the written-out
                     // copy is not needed any more.
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(self)->extension_folder.remove();
                     if (event == WEBKIT_LOAD_STARTED) {
                       static_cast<Impl*>(self)->events.set_ready(false);
                       // Slices of answers the old document did not take are no one's now.
                       static_cast<Impl*>(self)->slices.clear();
                     }
                   }),
                   this);
  // A page whose process ended handles no delivery any more; the events wait for a new page.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<Impl*>(self)->events.set_ready(false);
                   }),
                   this);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     // Responses and other decision types keep WebKit's default handling.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                     }
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     std::string address = uri ? uri : "";
                     // Only a navigation in this view to an app address is allowed. A new-window
                     // request is always ignored, even for an app address.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_address(address)) {
                       webkit_policy_decision_use(decision);
                       return TRUE;
                     }
                     // Nothing outside the app is shown in the view; a link the user followed to an
                     // external address goes to the system after the address check.
                     webkit_policy_decision_ignore(decision);
                     // A script-driven move to an external address, made without a user gesture,
                     // is ignored and not opened, and a failed open is not reported.
                     if (webkit_navigation_action_is_user_gesture(action) && is_openable_address(address)) {
                       (void)platform::opener::open_with_desktop(address);
                     }
                     return TRUE;
                   }),
                   this);
  // window.close() from the page, or WebDriver ending its session.
  g_signal_connect(view, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<Impl*>(self)->close_window(); }), this);
  g_signal_connect(view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, gpointer self) -> gboolean {
                     // Under automation on_script_dialog returns FALSE, which leaves the dialog to
                     // WebKit's default handling.
                     return static_cast<Impl*>(self)->on_script_dialog(d);
                   }),
                   this);

  if (config.window.file_drop) {
    struct DropHooks {
      // Pushes each event of a DragSession step in order. When the step asks for the drop's URI
      // list, it sets the flag so that drag-data-received acts on this one answer only.
      static void handle(Impl* impl, GtkWidget* widget, GdkDragContext* drag, guint time, DragSession::Step step) {
        for (auto& e : step.events) impl->push_event(std::move(e));
        if (step.request_data) {
          impl->drag_data_requested = true;
          gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
        }
      }
    };
    g_signal_connect(
        view, "drag-motion",
        G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) -> gboolean {
          if (!is_external_file_drag(w, drag)) return FALSE;
          auto* impl = static_cast<Impl*>(self);
          // The scale is refreshed on every motion, before x and y reach the session.
          impl->drag.set_scale(gtk_widget_get_scale_factor(w));
          DropHooks::handle(impl, w, drag, time, impl->drag.motion(x, y));
          // The drag is offered a copy action, and returning TRUE keeps the view's own handling
          // out of it.
          gdk_drag_status(drag, GDK_ACTION_COPY, time);
          return TRUE;
        }),
        this);
    g_signal_connect(
        view, "drag-drop",
        G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) -> gboolean {
          if (!is_external_file_drag(w, drag)) return FALSE;
          auto* impl = static_cast<Impl*>(self);
          // GTK sends drag-leave just before drag-drop. Cancelling the delay started there keeps a
          // leave event from following the drop.
          if (impl->leave_timer) {
            g_source_remove(impl->leave_timer);
            impl->leave_timer = 0;
          }
          DropHooks::handle(impl, w, drag, time, impl->drag.drop(x, y));
          return TRUE;
        }),
        this);
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                                    guint time, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       // Data not requested through handle is left to the view. The flag is
                       // cleared before the step, so each request yields one handled answer.
                       if (!impl->drag_data_requested) return;
                       impl->drag_data_requested = false;
                       // Stopping the emission keeps the view from taking the URI list as its own
                       // drop.
                       g_signal_stop_emission_by_name(w, "drag-data-received");
                       const guchar* bytes = gtk_selection_data_get_data(data);
                       gint length = gtk_selection_data_get_length(data);
                       std::string list =
                           bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), size_t(length)) : "";
                       auto step = impl->drag.data(paths_from_uri_list(list));
                       // Whether the step is a drop is read before the step is moved into handle.
                       // Only then is the drag finished, as a success that deletes nothing at the
                       // source.
                       bool dropped = !step.events.empty() && step.events.front().name == kDragDrop;
                       DropHooks::handle(impl, w, drag, time, std::move(step));
                       // The view never opens the dropped files itself.
                       if (dropped) gtk_drag_finish(drag, TRUE, FALSE, time);
                     }),
                     this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, guint, gpointer self) {
                       if (!is_external_file_drag(w, drag)) return;
                       auto* impl = static_cast<Impl*>(self);
                       g_signal_stop_emission_by_name(w, "drag-leave");
                       impl->drag.leave();
                       // Each leave restarts a 150 ms delay, so only the last leave of a burst
                       // reaches flush_leave, and a drop within the delay cancels it.
                       if (impl->leave_timer) g_source_remove(impl->leave_timer);
                       impl->leave_timer = g_timeout_add(
                           150,
                           +[](gpointer s) -> gboolean {
                             auto* i = static_cast<Impl*>(s);
                             // The id is cleared first because the source ends by returning
                             // G_SOURCE_REMOVE, and the destructor must not remove it again.
                             i->leave_timer = 0;
                             // flush_leave decides whether the delayed leave still becomes an
                             // event.
                             if (auto e = i->drag.flush_leave()) i->push_event(std::move(*e));
                             return G_SOURCE_REMOVE;
                           },
                           impl);
                     }),
                     this);
  }
}

}  // namespace shell
