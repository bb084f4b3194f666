// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProcessorSettings.h"

#include "ParameterTable.h"
#include "PluginProcessor.h"

namespace vr::render
{

namespace
{
// Three decimals, then trailing zeros and a bare trailing dot are cut: 0.5 gives "0.500", then
// "0.5"; 2 gives "2.000", then "2.", then "2".
juce::String formatNumber (float value)
{
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// A choice lists its names joined by "|", a toggle gives "0|1", and a number falls out of the
// switch to "min to max".
juce::String rangeText (const vr::ParameterSpec& spec)
{
    switch (spec.kind)
    {
        case vr::ParameterSpec::Kind::choice: return juce::StringArray (spec.choices.data(), static_cast<int> (spec.choices.size())).joinIntoString ("|");
        case vr::ParameterSpec::Kind::toggle: return "0|1";
        case vr::ParameterSpec::Kind::number: break;
    }

    return formatNumber (spec.min) + " to " + formatNumber (spec.max);
}

// A choice's default is an index into its names, so its name is shown rather than the number.
juce::String defaultText (const vr::ParameterSpec& spec)
{
    if (spec.kind == vr::ParameterSpec::Kind::choice)
        return spec.choices[static_cast<std::size_t> (spec.defaultValue)];

    return formatNumber (spec.defaultValue);
}

// Valid only when the block decodes as XML whose root is PARAMETERS; an unreadable block gives
// null and so false.
bool isValidState (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    return xml != nullptr && xml->hasTagName ("PARAMETERS");
}
} // namespace

// All-digit text is taken as an index, and one at or past the preset count gives -1 without trying
// names, so a name made only of digits can never be found by name. Other text matches a name
// case-insensitively, the first match winning; empty text falls through to the name loop.
int ProcessorSettings::findPreset (TolvaneProcessor& processor, const juce::String& nameOrIndex)
{
    if (nameOrIndex.containsOnly ("0123456789") && nameOrIndex.isNotEmpty())
    {
        const auto index = nameOrIndex.getIntValue();
        return index < processor.getNumPrograms() ? index : -1;
    }

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (nameOrIndex))
            return i;

    return -1;
}

// ": did you mean "Podcast & Voice-over"?" for the presets whose names hold a word of the text
// ("podcast"), else nothing.
juce::String ProcessorSettings::presetsLike (TolvaneProcessor& processor, const juce::String& text)
{
    // The text is split on spaces, "&", "-", "_" and commas; words of two letters or fewer are
    // ignored. The break quotes each preset once however many of its words match, and
    // addIfNotAlreadyThere keeps presets with the same name from repeating.
    juce::StringArray words, like;
    words.addTokens (text, " &-_,", "");
    words.removeEmptyStrings();

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        for (const auto& word : words)
            if (word.length() > 2 && processor.getProgramName (i).containsIgnoreCase (word))
            {
                like.addIfNotAlreadyThere ("\"" + processor.getProgramName (i) + "\"");
                break;
            }

    return like.isEmpty() ? juce::String() : ": did you mean " + like.joinIntoString (" or ") + "?";
}

// The value returned is plain, not normalised. A choice takes a name in any case or its index as
// text ("1"); a toggle takes 1/on/true or 0/off/false in any case; neither is trimmed, but a
// number is.
std::optional<float> ProcessorSettings::parseValue (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (text) || text == juce::String (i))
                return static_cast<float> (i);

        return std::nullopt;
    }

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();

        if (lower == "1" || lower == "on" || lower == "true")
            return 1.0f;

        if (lower == "0" || lower == "off" || lower == "false")
            return 0.0f;

        return std::nullopt;
    }

    const auto trimmed = text.trim();

    // Only signs, digits, dots and exponents pass, so "inf", "nan" and "-6dB" are refused here.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
        return std::nullopt;

    const auto value = trimmed.getFloatValue();
    const auto& range = parameter.getNormalisableRange();

    // Both range ends are allowed: in a range of -12 to 12, "12" passes and "12.5" does not.
    if (! std::isfinite (value) || value < range.start || value > range.end)
        return std::nullopt;

    return value;
}

// The checks run in order (state, preset, each --set, ride lane) and the first failure returns its
// message at once, so nothing after it is read. Notices are gathered only when all of them pass.
juce::String ProcessorSettings::load (const RenderOptions& options, TolvaneProcessor& reference)
{
    if (options.stateFile != juce::File())
    {
        if (! options.stateFile.loadFileAsData (state) || ! isValidState (state))
            return "not a saved Tolvane state: " + options.stateFile.getFullPathName();
    }

    if (options.preset.isNotEmpty())
    {
        presetIndex = findPreset (reference, options.preset);

        // For "podcst voice" the message becomes unknown preset 'podcst voice', then any
        // suggestion from presetsLike, then the pointer to --list-presets.
        if (presetIndex < 0)
            return "unknown preset '" + options.preset + "'" + presetsLike (reference, options.preset) + " (see --list-presets)";

        presetName = reference.getProgramName (presetIndex);
    }

    // The values are kept in the order given, so when an id is set twice, applyTo sets the later
    // value last.
    for (const auto& [id, text] : options.sets)
    {
        auto* parameter = reference.getValueTreeState().getParameter (id);

        if (parameter == nullptr)
            return "unknown parameter id '" + id + "' (see --list-parameters)";

        const auto value = parseValue (*parameter, text);

        if (! value)
        {
            // The spec is looked up only to word the message; the unit is added only when it is
            // not empty.
            const auto& spec = vr::parameterSpec (id.toStdString());
            return "'" + text + "' is not a valid " + id + ": it takes " + rangeText (spec)
                   + (juce::String (spec.unit).isNotEmpty() ? " " + juce::String (spec.unit) : juce::String());
        }

        values.emplace_back (id, *value);
    }

    if (options.rideAutomationFile != juce::File())
    {
        auto loaded = AutomationLane::load (options.rideAutomationFile);

        if (! loaded.lane)
            return loaded.error;

        rideAutomation = std::move (loaded.lane);
    }

    collectNotices (options, reference);
    return {};
}

// True when any --set names the id, whatever its value.
bool ProcessorSettings::isSetExplicitly (const char* id) const
{
    return std::any_of (values.begin(), values.end(), [id] (const auto& v) { return v.first == id; });
}

float ProcessorSettings::plainValue (TolvaneProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// The state and preset are applied first, alone, to see what they leave Bypass and Mode at before
// the render's own overrides; then applyTo sets everything, so the music sensitivity is checked as
// the render will use it, --set included. The reference processor is left with the full settings.
void ProcessorSettings::collectNotices (const RenderOptions& options, TolvaneProcessor& reference)
{
    applyStateAndPreset (reference);

    // Above 0.5 means on for the toggle and any choice past index 0 for Mode.
    if (plainValue (reference, vr::ids::bypass) > 0.5f && ! isSetExplicitly (vr::ids::bypass))
        notices.add ("the saved state has Bypass on; the render rides anyway (--set bypass=1 keeps it bypassed)");

    if (plainValue (reference, vr::ids::mode) > 0.5f && ! isSetExplicitly (vr::ids::mode))
        notices.add ("the saved state is in Read mode; the render computes the ride anyway (--set mode=Read plays the stored gain)");

    applyTo (reference);

    if (options.sidechain != juce::File() && plainValue (reference, vr::ids::musicSensitivity) <= 0.0f)
        warnings.add ("--sidechain has no effect while musicSensitivity is 0: add --set musicSensitivity=0.5 (0 to 1) "
                      "to let the music move the target");
}

// The saved state goes in first and the preset second, so the preset is applied on top of the
// state; either is skipped when not given.
void ProcessorSettings::applyStateAndPreset (TolvaneProcessor& processor) const
{
    if (state.getSize() > 0)
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    if (presetIndex >= 0)
        processor.setCurrentProgram (presetIndex);
}

// The order decides what wins: state and preset, then Mode and Bypass forced to 0, then Mode 1
// where a lane is played, and the --set values last, so an explicit --set overrides all of these.
void ProcessorSettings::applyTo (TolvaneProcessor& processor) const
{
    applyStateAndPreset (processor);

    // A render is always ridden and never bypassed, as the editor's export is, unless asked for
    // with --set.
    for (const auto* id : { vr::ids::mode, vr::ids::bypass })
        setPlainValue (processor, id, 0.0f);

    // A lane is played back, not ridden.
    if (rideAutomation)
        setPlainValue (processor, vr::ids::mode, 1.0f);

    for (const auto& [id, value] : values)
        setPlainValue (processor, id.toRawUTF8(), value);
}

// The value is plain and converted to the parameter's 0 to 1 range; the ids arriving here are
// fixed ones or those load found.
void ProcessorSettings::setPlainValue (TolvaneProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::String ProcessorSettings::listPresets (TolvaneProcessor& processor)
{
    juce::String text;

    // Each index is right-aligned in two columns, then the preset name.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << juce::String (i).paddedLeft (' ', 2) << "  " << processor.getProgramName (i) << "\n";

    return text;
}

juce::String ProcessorSettings::listParameters()
{
    juce::String text;
    // The column widths match the rows below; paddedRight only pads, so a longer value pushes the
    // rest of its row to the right.
    text << juce::String ("id").paddedRight (' ', 18) << juce::String ("name").paddedRight (' ', 19)
         << juce::String ("range").paddedRight (' ', 14) << juce::String ("default").paddedRight (' ', 9) << "unit\n";

    for (const auto& spec : vr::parameterTable)
        text << juce::String (spec.id).paddedRight (' ', 18) << juce::String (spec.name).paddedRight (' ', 19)
             << rangeText (spec).paddedRight (' ', 14) << defaultText (spec).paddedRight (' ', 9) << spec.unit << "\n";

    return text;
}

} // namespace vr::render
