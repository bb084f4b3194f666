// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PageWebView.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace
{
// Where the dynamic loader finds the desktop's libraries. They are looked for, not loaded: GTK
// loaded into a host's process and unloaded again leaves its threads running in freed code.
juce::Array<juce::File> libraryFolders()
{
    juce::Array<juce::File> folders;

    if (const char* extra = std::getenv ("LD_LIBRARY_PATH"))
        for (const auto& folder : juce::StringArray::fromTokens (extra, ":", ""))
            if (juce::File::isAbsolutePath (folder))
                folders.add (juce::File (folder));

#if defined(__x86_64__)
    const juce::String multiarch ("x86_64-linux-gnu");
#elif defined(__aarch64__)
    const juce::String multiarch ("aarch64-linux-gnu");
#else
    const juce::String multiarch;
#endif

    for (const auto* base : { "/usr/local/lib", "/usr/lib", "/lib" })
        if (multiarch.isNotEmpty())
            folders.add (juce::File (base).getChildFile (multiarch));

    for (const auto* base : { "/usr/local/lib", "/usr/lib64", "/usr/lib", "/lib64", "/lib" })
        folders.add (juce::File (base));

    return folders;
}

bool canFindAll (const juce::Array<juce::File>& folders, std::initializer_list<const char*> libraries)
{
    for (const auto* name : libraries)
        if (std::none_of (folders.begin(), folders.end(), [name] (const juce::File& folder) { return folder.getChildFile (name).existsAsFile(); }))
            return false;

    return true;
}
} // namespace

bool PageWebView::isSystemWebViewInstalled()
{
    // The same versioned names the framework loads in its helper process.
    const auto folders = libraryFolders();
    return canFindAll (folders, { "libgtk-3.so.0", "libglib-2.0.so.0" })
           && (canFindAll (folders, { "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0" })
               || canFindAll (folders, { "libwebkit2gtk-4.0.so.37", "libjavascriptcoregtk-4.0.so.18", "libsoup-2.4.so.1" }));
}

bool PageWebView::isPageAddress (const juce::String& url)
{
    return url.startsWith (getResourceProviderRoot());
}

bool PageWebView::pageAboutToLoad (const juce::String& newURL)
{
    return isPageAddress (newURL);
}

void PageWebView::newWindowAttemptingToLoad (const juce::String&)
{
    // The editor has no second window; refusing here keeps every page in the editor's view.
}

void PageWebView::setDropHandlers (std::function<void (const juce::StringArray&)> onFilesDropped, std::function<void (bool)> onDragHint)
{
    JUCE_ASSERT_MESSAGE_THREAD
    filesDropHandler = std::move (onFilesDropped);
    dragHintHandler = std::move (onDragHint);
}

bool PageWebView::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && takesFileDrops();
}

void PageWebView::fileDragEnter (const juce::StringArray&, int, int)
{
    showDragHint (true);
}

void PageWebView::fileDragExit (const juce::StringArray&)
{
    showDragHint (false);
}

void PageWebView::filesDropped (const juce::StringArray& files, int, int)
{
    showDragHint (false);

    // A copy: the handler may set the handlers again while it runs.
    if (const auto onFilesDropped = filesDropHandler; onFilesDropped && ! files.isEmpty())
        onFilesDropped (files);
}

void PageWebView::showDragHint (bool visible)
{
    if (const auto onDragHint = dragHintHandler)
        onDragHint (visible);
}
