// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// The system web view, kept on the page's own resources. WebKitGTK would otherwise open a file
// dropped on it, or follow a link away from the editor, and leave the user with no controls.
//
// It takes the file drags that arrive over it and hands them to its drop handlers; with none, it
// refuses them. On Linux the web view is WebKitGTK in a helper process, embedded into the editor's
// window over XEmbed. Drag sources look for XdndAware on the top-level window, which is the
// framework's own peer, so a drag over the web view arrives at the peer, which hands it to the
// component under the pointer and up its parents: the embedding component, then this one. The
// helper process never sees the drag, and the page refusing to navigate away covers a drag that
// some source sends to the helper's window directly.
class PageWebView final : public juce::WebBrowserComponent,
                          public juce::FileDragAndDropTarget
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    // onDragHint (true/false) when a drag with files enters or leaves, onFilesDropped with the
    // real paths on a drop. Setting them again replaces both.
    void setDropHandlers (std::function<void (const juce::StringArray&)> onFilesDropped, std::function<void (bool)> onDragHint);
    [[nodiscard]] bool takesFileDrops() const noexcept { return filesDropHandler != nullptr; }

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

private:
    void showDragHint (bool visible);

    std::function<void (const juce::StringArray&)> filesDropHandler;
    std::function<void (bool)> dragHintHandler;
};
