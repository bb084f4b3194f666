#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The system web view, kept on the page's own resources. WebKitGTK would otherwise open a file
// dropped on it, or follow a link away from the editor, and leave the user with no controls.
// Being a drag target itself, it takes the file drags that arrive over it and hands them to the
// callbacks routed from it (vr::routeWebViewFileDropsTo); with none routed, it refuses them.
class PageWebView final : public juce::WebBrowserComponent,
                          public juce::FileDragAndDropTarget
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    [[nodiscard]] static bool isPageAddress (const juce::String& url);

    // Whether WebKitGTK and GTK are installed. The framework only finds out in the web view's
    // helper process, where a missing library leaves an empty window instead of a message.
    [[nodiscard]] static bool isSystemWebViewInstalled();

    bool pageAboutToLoad (const juce::String& newURL) override;
    void newWindowAttemptingToLoad (const juce::String& newURL) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
};
