/*
 * Keeps one process-wide routing of web view file drags to an editor's callbacks.
 * routeWebViewFileDropsTo replaces the single stored root and both callbacks on the message
 * thread. The routed component's drag target then calls the deliver functions, which act only when
 * asked for that same root. stopRoutingWebViewFileDrops clears the routing only for the root that
 * installed it, so an older editor closing does not remove a newer editor's routing.
 */
#include "WebViewDrops.h"

namespace vr
{
namespace
{
struct DropRouting
{
    // A SafePointer turns null when its component is deleted, so a root that is gone never matches
    // a live component.
    juce::Component::SafePointer<juce::Component> root;
    std::function<void (const juce::StringArray&)> onFilesDropped;
    std::function<void (bool)> onDragHint;
};

DropRouting& routing()
{
    static DropRouting instance;
    return instance;
}
} // namespace

void routeWebViewFileDropsTo (juce::Component& root,
                              std::function<void (const juce::StringArray&)> onFilesDropped,
                              std::function<void (bool)> onDragHint)
{
    JUCE_ASSERT_MESSAGE_THREAD
    routing() = { &root, std::move (onFilesDropped), std::move (onDragHint) };
}

void stopRoutingWebViewFileDrops (juce::Component& root)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (routing().root == &root)
        routing() = {};
}

bool isRoutingFileDropsFrom (const juce::Component& root)
{
    return routing().root == &root;
}

bool deliverRoutedDragHint (const juce::Component& root, bool visible)
{
    if (! isRoutingFileDropsFrom (root) || ! routing().onDragHint)
        return false;

    const auto onDragHint = routing().onDragHint;
    onDragHint (visible);
    return true;
}

bool deliverRoutedFileDrop (const juce::Component& root, const juce::StringArray& files)
{
    if (! isRoutingFileDropsFrom (root) || ! routing().onFilesDropped || files.isEmpty())
        return false;

    // A copy: the callback may route again and replace the stored function while it runs.
    const auto onFilesDropped = routing().onFilesDropped;
    onFilesDropped (files);
    return true;
}
} // namespace vr
