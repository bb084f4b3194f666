// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ManualFile.h"
#include "ParameterIds.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "UiResources.h"

#include <gtest/gtest.h>

namespace
{
// The processor is a function-local static, built on the first request and shared by every test
// here that calls request.
std::optional<juce::WebBrowserComponent::Resource> request (const juce::String& path)
{
    static TolvaneProcessor processor;
    return vr::provideUiResource (path, processor);
}

// Reads the served bytes as UTF-8 with an explicit length, since the data is a byte vector rather
// than a zero-terminated string.
juce::String textOf (const juce::WebBrowserComponent::Resource& resource)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (resource.data.data()), static_cast<int> (resource.data.size()));
}
} // namespace

TEST (UiResources, TheRootAndIndexHtmlAreThePage)
{
    const auto root = request ("/");
    const auto index = request ("/index.html");
    ASSERT_TRUE (root.has_value());
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (root->data, index->data);
    EXPECT_EQ (root->mimeType, "text/html");
    EXPECT_TRUE (textOf (*root).containsIgnoreCase ("<!doctype html>"));
}

TEST (UiResources, EveryServedFileHasItsMimeType)
{
    // Each file the page loads, with the exact type it must carry; a missing resource or an empty
    // body fails for that path.
    const std::pair<const char*, const char*> cases[] = {
        { "/styles.css", "text/css" },
        { "/main.js", "text/javascript" },
        { "/help.js", "text/javascript" },
        { "/juce/index.js", "text/javascript" },
        { "/juce/check_native_interop.js", "text/javascript" },
        { "/fonts/instrument-sans-latin.woff2", "font/woff2" },
        { "/fonts/instrument-sans-latin-ext.woff2", "font/woff2" },
        { "/fonts/ibm-plex-mono-400-latin.woff2", "font/woff2" },
        { "/fonts/ibm-plex-mono-400-latin-ext.woff2", "font/woff2" },
        { "/fonts/ibm-plex-mono-500-latin.woff2", "font/woff2" },
        { "/fonts/ibm-plex-mono-500-latin-ext.woff2", "font/woff2" },
        { "/images/kestrow-logo.png", "image/png" },
        { "/defaults.json", "application/json" },
    };

    for (const auto& [path, mimeType] : cases)
    {
        const auto resource = request (path);
        ASSERT_TRUE (resource.has_value()) << path;
        EXPECT_EQ (resource->mimeType, mimeType) << path;
        EXPECT_FALSE (resource->data.empty()) << path;
    }

    const auto font = request ("/fonts/ibm-plex-mono-400-latin.woff2");
    // A WOFF2 file begins with the four bytes "wOF2", so this shows real font data is served.
    EXPECT_EQ (juce::String (reinterpret_cast<const char*> (font->data.data()), 4), "wOF2");
}

TEST (UiResources, TheLogoIsA128PixelSquarePng)
{
    const auto logo = request ("/images/kestrow-logo.png");
    ASSERT_TRUE (logo.has_value());
    // Decoding the PNG checks that the bytes form a readable image, not only that the type is
    // right.
    const auto image = juce::ImageFileFormat::loadFrom (logo->data.data(), logo->data.size());
    EXPECT_EQ (image.getWidth(), 128);
    EXPECT_EQ (image.getHeight(), 128);
}

TEST (UiResources, ThePagesOwnFilesOnlyExactlyAsNamed)
{
    // Each path is refused: the manual is not one of the page's files, matching is case-sensitive,
    // "..", a folder path and a trailing slash are not normalised, and the empty path names no
    // file.
    for (const auto* path : { "/manual.html", "/Index.html", "/juce/../index.html", "/fonts/", "/unknown.js", "/index.html/", "" })
        EXPECT_FALSE (request (path).has_value()) << path;
}

TEST (UiResources, MimeTypesFollowTheLastExtension)
{
    // Only the part after the last dot counts, so a.min.js is JavaScript; an unknown or missing
    // extension gets application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        { "a.html", "text/html" },
        { "a.css", "text/css" },
        { "a.min.js", "text/javascript" },
        { "a.json", "application/json" },
        { "a.woff2", "font/woff2" },
        { "a.png", "image/png" },
        { "a.svg", "application/octet-stream" },
        { "noextension", "application/octet-stream" },
    };

    for (const auto& [path, mimeType] : cases)
        EXPECT_EQ (vr::uiMimeTypeForPath (path), mimeType) << path;
}

TEST (UiResources, DefaultsJsonHoldsEveryNormalisedDefaultInOrder)
{
    TolvaneProcessor processor;
    const auto resource = vr::provideUiResource ("/defaults.json", processor);
    ASSERT_TRUE (resource.has_value());

    const auto text = textOf (*resource);
    EXPECT_TRUE (text.contains ("\n")) << "the writer's multi-line form";
    const auto parsed = juce::JSON::parse (text);
    const auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const auto& properties = object->getProperties();
    // One property per parameter, and the loop below checks they come in parameterTable order.
    ASSERT_EQ (properties.size(), static_cast<int> (vr::numParameters));

    for (int i = 0; i < properties.size(); ++i)
    {
        const auto* id = vr::parameterTable[static_cast<std::size_t> (i)].id;
        EXPECT_EQ (properties.getName (i).toString(), id);
        const auto value = static_cast<double> (properties.getValueAt (i));
        auto* parameter = processor.getValueTreeState().getParameter (id);
        // The values are normalised 0..1 defaults, matched to getDefaultValue within 1e-12.
        EXPECT_NEAR (value, parameter->getDefaultValue(), 1.0e-12) << id;

        // Setting the value through the relay restores the plain default.
        parameter->setValueNotifyingHost (static_cast<float> (value));
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()),
                         parameter->convertFrom0to1 (parameter->getDefaultValue()))
            << id;
    }

    // target's default sits at the middle of its normalised range, bypass defaults off and limiter
    // on.
    EXPECT_NEAR (static_cast<double> (parsed["target"]), 0.5, 1.0e-6);
    EXPECT_EQ (static_cast<double> (parsed["bypass"]), 0.0);
    EXPECT_EQ (static_cast<double> (parsed["limiter"]), 1.0);
}

TEST (UiResources, ParametersJsonDescribesEveryParameterAsTheHostSeesIt)
{
    // The page and the browser tests read this description; it must be the built layout's.
    TolvaneProcessor processor;
    const auto resource = vr::provideUiResource ("/parameters.json", processor);
    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (resource->mimeType, "application/json");

    const auto parsed = juce::JSON::parse (textOf (*resource));
    ASSERT_TRUE (parsed.isArray());
    const auto& parameters = processor.getParameters();
    // One entry per host parameter, in the host's order, so entry i describes parameters[i].
    ASSERT_EQ (parsed.size(), parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& entry = parsed[i];
        // Every host parameter must be ranged, otherwise the range checks below could not run.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (parameter->getParameterID().toStdString());
        const auto& range = parameter->getNormalisableRange();

        EXPECT_EQ (entry["id"].toString(), parameter->getParameterID());
        // getName (100) asks for the name up to 100 characters, in effect the full name.
        EXPECT_EQ (entry["name"].toString(), parameter->getName (100));
        EXPECT_EQ (entry["unit"].toString(), parameter->getLabel());
        EXPECT_EQ (static_cast<int> (entry["versionHint"]), parameter->getVersionHint());
        EXPECT_FLOAT_EQ (static_cast<float> (entry["min"]), range.start);
        EXPECT_FLOAT_EQ (static_cast<float> (entry["max"]), range.end);
        // min, max and default are plain values; the default is the normalised default converted
        // through the range.
        EXPECT_FLOAT_EQ (static_cast<float> (entry["default"]), range.convertFrom0to1 (parameter->getDefaultValue()));

        const auto kind = entry["kind"].toString();

        // When a centre is listed it must be the plain value at normalised 0.5, within 1e-3; when
        // it is not, the range must be linear (skew 1), so no skewed range goes undescribed.
        if (entry.hasProperty ("centre"))
        {
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), static_cast<float> (entry["centre"]), 1.0e-3f);
        }
        else
        {
            EXPECT_FLOAT_EQ (range.skew, 1.0f);
        }

        // kind is "toggle" exactly when the parameter is a bool parameter, checked in both
        // directions.
        EXPECT_EQ (kind == "toggle", dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr);

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            // Choice parameters must say "choice" and list their choice names in the parameter's
            // own order.
            EXPECT_EQ (kind, "choice");
            ASSERT_TRUE (entry["choices"].isArray());
            juce::StringArray choices;

            for (const auto& name : *entry["choices"].getArray())
                choices.add (name.toString());

            EXPECT_EQ (choices, choice->choices);
        }
    }
}

TEST (UiResources, TheManualOpensInTheGivenLanguage)
{
    // manualHtmlFor builds the manual with the given language preselected in place of the
    // automatic choice.
    const auto manual = vr::manualHtmlFor ("es");
    ASSERT_TRUE (manual.isNotEmpty());
    EXPECT_TRUE (manual.contains ("data-default-lang=\"es\""));
    EXPECT_FALSE (manual.contains ("data-default-lang=\"auto\""));
}

TEST (UiResources, TheManualIsWrittenToTheFirstWritableFolder)
{
    juce::TemporaryFile scratch;
    const auto base = scratch.getFile();
    // TemporaryFile only names an unused path; making it a folder gives the test a private place
    // to write.
    ASSERT_TRUE (base.createDirectory());

    const auto blocked = base.getChildFile ("a file, not a folder");
    // A plain file here makes its "sub" impossible to create, so the first candidate folder cannot
    // be written.
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    // The nested path does not exist yet, so writing there means creating every missing folder on
    // the way.
    const auto nested = base.getChildFile ("Application Support/Kestrow Records/Tolvane");

    // Candidates are tried in order: the unwritable one is passed over and the nested one receives
    // "Tolvane Manual.html", with the text's CRLF turned into LF.
    const auto written = vr::writeManualFile ("<p>\xc3\xa1</p>\r\n", { blocked.getChildFile ("sub"), nested });
    EXPECT_EQ (written, nested.getChildFile ("Tolvane Manual.html"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (written.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String ("<p>\xc3\xa1</p>\n")) << "UTF-8 without a byte-order mark, \\n line ends";

    // With no writable candidate the result is a default-constructed juce::File, which callers can
    // test for.
    EXPECT_EQ (vr::writeManualFile ("x", { blocked.getChildFile ("sub") }), juce::File());
    // Removes the scratch folder and everything written into it.
    base.deleteRecursively();
}
