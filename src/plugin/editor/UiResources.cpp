// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UiResources.h"

#include "ParameterDescriptions.h"

#include <TolvaneUi.h>
#include <TolvaneUiServed.h>

namespace vr
{
namespace
{
// Copies size bytes starting at data into a new vector.
std::vector<std::byte> bytesOf (const char* data, int size)
{
    const auto* first = reinterpret_cast<const std::byte*> (data);
    return { first, first + size };
}

juce::WebBrowserComponent::Resource utf8Resource (const juce::String& text, const juce::String& mimeType)
{
    const auto* utf8 = text.toRawUTF8();
    // Uses the UTF-8 byte count, not the character count, so a character such as "č" counts as 2
    // bytes.
    return { bytesOf (utf8, static_cast<int> (text.getNumBytesAsUTF8())), mimeType };
}
} // namespace

// A linear search of the served table for an exact path match. An unlisted path gives nullptr, and
// the provider then answers with nothing.
const char* uiResourceNameForPath (const juce::String& path)
{
    for (const auto& [servedPath, resourceName] : TolvaneUi::served)
        if (path == servedPath)
            return resourceName;

    return nullptr;
}

// The comparison is case-sensitive, so "PNG" or any unknown extension falls through to
// octet-stream.
juce::String uiMimeTypeForPath (const juce::String& path)
{
    const auto extension = path.fromLastOccurrenceOf (".", false, false);

    if (extension == "html") return "text/html";
    if (extension == "css") return "text/css";
    if (extension == "js") return "text/javascript";
    if (extension == "json") return "application/json";
    if (extension == "woff2") return "font/woff2";
    if (extension == "png") return "image/png";
    return "application/octet-stream";
}

// Holds each ranged parameter's normalised default keyed by its ID. Fifteen decimal places keep
// the doubles close to their exact value.
juce::String parameterDefaultsJson (const juce::AudioProcessor& processor)
{
    auto defaults = std::make_unique<juce::DynamicObject>();

    for (auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            defaults->setProperty (ranged->getParameterID(), static_cast<double> (ranged->getDefaultValue()));

    return juce::JSON::toString (juce::var (defaults.release()), juce::JSON::FormatOptions {}.withMaxDecimalPlaces (15));
}

std::optional<juce::WebBrowserComponent::Resource> provideUiResource (const juce::String& requestPath,
                                                                      const juce::AudioProcessor& processor)
{
    // "/" maps to index.html. Anything else loses everything up to and including its first slash,
    // so "/app.js" becomes "app.js".
    const auto path = requestPath == "/" ? juce::String ("index.html")
                                         : requestPath.fromFirstOccurrenceOf ("/", false, false);

    // The two JSON files are generated on each request, so they reflect the processor as it is at
    // that moment.
    if (path == "defaults.json")
        return utf8Resource (parameterDefaultsJson (processor), "application/json");

    if (path == "parameters.json")
        return utf8Resource (juce::String::fromUTF8 (parametersJson().c_str()), "application/json");

    const auto* resourceName = uiResourceNameForPath (path);

    if (resourceName == nullptr)
        return std::nullopt;

    int size = 0;
    const auto* data = TolvaneUi::getNamedResource (resourceName, size);

    // A listed name with no embedded data is answered like an unknown path.
    if (data == nullptr)
        return std::nullopt;

    return juce::WebBrowserComponent::Resource { bytesOf (data, size), uiMimeTypeForPath (path) };
}

// Only the first "auto" marker is replaced with the language. Text without the marker is returned
// unchanged, and a missing or empty resource gives an empty string, which openManual treats as
// nothing to open.
juce::String manualHtmlFor (const juce::String& language)
{
    int size = 0;
    const auto* data = TolvaneUi::getNamedResource ("manual_html", size);

    if (data == nullptr || size <= 0)
        return {};

    const auto text = juce::String::fromUTF8 (data, size);
    const juce::String automatic ("data-default-lang=\"auto\"");
    const auto at = text.indexOf (automatic);

    if (at < 0)
        return text;

    return text.replaceSection (at, automatic.length(), "data-default-lang=\"" + language + "\"");
}
} // namespace vr
