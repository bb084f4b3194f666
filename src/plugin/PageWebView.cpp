/*
 * A web view that navigates only within its own resource pages, opens no second window, and hands
 * file drags to the shared drop routing.
 */
#include "PageWebView.h"

#include "WebViewDrops.h"

bool PageWebView::isPageAddress (const juce::String& url)
{
    return url.startsWith (getResourceProviderRoot());
}

bool PageWebView::pageAboutToLoad (const juce::String& newURL)
{
    // Returning false cancels any navigation outside the resource provider's root.
    return isPageAddress (newURL);
}

void PageWebView::newWindowAttemptingToLoad (const juce::String&)
{
    // The editor has no second window; refusing here keeps every page in the editor's view.
}

bool PageWebView::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && vr::isRoutingFileDropsFrom (*this);
}

void PageWebView::fileDragEnter (const juce::StringArray&, int, int)
{
    vr::deliverRoutedDragHint (*this, true);
}

void PageWebView::fileDragExit (const juce::StringArray&)
{
    vr::deliverRoutedDragHint (*this, false);
}

void PageWebView::filesDropped (const juce::StringArray& files, int, int)
{
    // The hint is cleared before the files are delivered.
    vr::deliverRoutedDragHint (*this, false);
    vr::deliverRoutedFileDrop (*this, files);
}
