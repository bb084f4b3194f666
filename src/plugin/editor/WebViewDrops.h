#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vr
{
// Sends file drags over the web view to the editor instead of the page: onDragHint(true/false)
// when a drag with files enters or leaves, onFilesDropped with the real paths on a drop.
// Routing again replaces both callbacks; they stay in place until stopped or replaced.
//
// On Linux the web view is WebKitGTK in a helper process, embedded into the editor's window
// over XEmbed. Drag sources look for XdndAware on the top-level window, which is the framework's
// own peer, so a drag over the web view arrives at the peer, which hands it to the component
// under the pointer and up its parents: the web view's embedding component, then the web view
// (PageWebView), which is a drag target that delivers to the callbacks routed to it. The helper
// process never sees the drag, and the web view refuses to navigate away from the page, which
// covers a drag that some source sends to the helper's window directly.
void routeWebViewFileDropsTo (juce::Component& root,
                              std::function<void (const juce::StringArray&)> onFilesDropped,
                              std::function<void (bool)> onDragHint);

// Forgets the callbacks when they were installed for this root, so they are never called
// after the editor that gave them is gone.
void stopRoutingWebViewFileDrops (juce::Component& root);

// Whether drops are currently routed from this component.
[[nodiscard]] bool isRoutingFileDropsFrom (const juce::Component& root);

// Called by the routed component's drag target; false when nothing is routed from it.
bool deliverRoutedDragHint (const juce::Component& root, bool visible);
bool deliverRoutedFileDrop (const juce::Component& root, const juce::StringArray& files);
} // namespace vr
