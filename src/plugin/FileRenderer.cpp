/*
 * Renders one input recording, with an optional sidechain recording, offline through the processor
 * into a WAV file. open() checks and opens both readers, sets the bus layout, picks the output
 * depth, opens a writer on a temporary file and prepares the processor, recording its latency.
 * process() then runs blocks of input followed by latency samples of silence, drops the first
 * latency samples out, and moves the temporary file over the target. open() must succeed before
 * process(). Any failure that goes through fail() deletes the unfinished temporary file.
 */
#include "FileRenderer.h"

#include "PluginProcessor.h"

namespace
{
// Compares full paths ignoring case, so names that differ only in case count as the same file and
// such an output is refused.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

// An uncompressed file whose header promises more sample data than the file holds: the reader
// would supply silence for the missing part, and the render would pass it off as the recording.
bool isShorterThanItsHeader (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();

    if (! format.startsWithIgnoreCase ("WAV") && ! format.startsWithIgnoreCase ("AIFF"))
        return false;

    // Compares the bytes the header claims with the whole file size, header included, so it
    // catches only a shortfall: 48000 stereo 24-bit frames claim 288000 bytes, and a 200000-byte
    // file is refused.
    const auto dataBytes = reader.lengthInSamples * static_cast<juce::int64> (reader.numChannels) * reader.bitsPerSample / 8;
    return dataBytes > file.getSize();
}

// The readers fetch a few kilobytes at a time; a large buffer turns that into few system calls.
juce::AudioFormatReader* createBufferedReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr; // a folder opens as a stream that never ends

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return nullptr;

    constexpr int bufferBytes = 1 << 20;
    // The buffered stream deletes the file stream when it is destroyed, and the reader takes the
    // buffered stream; the caller owns the returned reader.
    return formats.createReaderFor (std::make_unique<juce::BufferedInputStream> (stream.release(), bufferBytes, true));
}

// JUCE's WAV writer stores 32 bits only as floating point, so a 32-bit integer input becomes float.
bool isKeptIntegerDepth (unsigned int bits)
{
    // Other integer depths, such as 32, fall through to 32-bit float output in
    // chooseOutputFormat().
    return bits == 8 || bits == 16 || bits == 24;
}
} // namespace

FileRenderer::FileRenderer (TolvaneProcessor& processorToUse) : processor (&processorToUse)
{
    // Registers the basic formats, so WAV, AIFF and the other basic formats can be opened by
    // createBufferedReader().
    formatManager.registerBasicFormats();
}

FileRenderer::~FileRenderer()
{
    // Deletes an unfinished temporary output before the readers go.
    abandon();
    sidechainReader.reset();
    inputReader.reset();
}

juce::AudioChannelSet FileRenderer::channelSetFor (int channelCount)
{
    // Zero channels gives a disabled bus, which is how an absent sidechain is laid out. Only 1 or
    // 2 reach the other branch, since the input is checked and the sidechain is capped at 2.
    if (channelCount <= 0)
        return juce::AudioChannelSet::disabled();

    return channelCount == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

void FileRenderer::abandon()
{
    // The writer owns the output stream, so it is destroyed first, closing the file before the
    // temporary file is deleted.
    writer.reset();

    if (temporaryFile != nullptr)
        temporaryFile->deleteTemporaryFile();

    temporaryFile.reset();
}

FileRenderer::Result FileRenderer::fail (Error error, const juce::String& message)
{
    abandon();
    return { error, message };
}

FileRenderer::Result FileRenderer::open (const juce::File& input, const juce::File& sidechain, const juce::File& output)
{
    // A default File stands for "no sidechain".
    const auto hasSidechain = sidechain != juce::File();

    // Checked before anything is opened, so an input is never truncated by its own output.
    if (isSameFile (output, input) || (hasSidechain && isSameFile (output, sidechain)))
        return { Error::sameFile, "the output would overwrite an input: " + output.getFullPathName() };

    inputReader.reset (createBufferedReader (formatManager, input));

    if (inputReader == nullptr || ! FileRenderer::isUsableSampleRate (inputReader->sampleRate))
        return { Error::inputUnreadable, "could not read as audio: " + input.getFullPathName() };

    if (isShorterThanItsHeader (*inputReader, input))
        return { Error::inputUnreadable, "the file is shorter than its header says: " + input.getFullPathName() };

    const auto inputChannels = static_cast<int> (inputReader->numChannels);

    if (inputChannels != 1 && inputChannels != 2)
        return { Error::unsupportedChannels,
                 "only mono and stereo inputs are supported, got " + juce::String (inputChannels) + " channels" };

    sampleRate = inputReader->sampleRate;
    channels = inputChannels;
    length = inputReader->lengthInSamples;
    sidechainChannels = 0;
    // Drops any sidechain left from an earlier open(), so process() never reads it for a render
    // without one.
    sidechainReader.reset();

    if (hasSidechain)
    {
        sidechainReader.reset (createBufferedReader (formatManager, sidechain));

        if (sidechainReader == nullptr)
            return { Error::sidechainUnreadable, "could not read as audio: " + sidechain.getFullPathName() };

        // The processor runs at one rate, so a sidechain at another rate would drift against the
        // input. Rates differing only by rounding are accepted.
        if (std::abs (sidechainReader->sampleRate - sampleRate) > 1.0e-6)
            return { Error::sidechainRateMismatch, "sidechain sample rate " + juce::String (sidechainReader->sampleRate)
                                                       + " does not match the input's " + juce::String (sampleRate) };

        // Extra sidechain channels are ignored; a mono sidechain keeps one channel.
        sidechainChannels = std::min (static_cast<int> (sidechainReader->numChannels), 2);
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSetFor (channels));
    layout.inputBuses.add (channelSetFor (sidechainChannels));
    // Main input, sidechain input (disabled when absent) and an output with as many channels as
    // the input.
    layout.outputBuses.add (channelSetFor (channels));

    if (! processor->setBusesLayout (layout))
        return { Error::layoutRejected, "the processor rejected a " + channelSetFor (channels).getDescription() + " layout with "
                                            + juce::String (sidechainChannels) + " sidechain channels" };

    chooseOutputFormat();

    if (const auto result = openOutput (output); ! result.ok())
        return result;

    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    // process() extends the render by this many samples and trims as many from its start.
    latency = processor->getLatencySamples();
    return {};
}

void FileRenderer::chooseOutputFormat()
{
    const auto bits = inputReader->bitsPerSample;
    // Floating-point input stays float. Integer input keeps its depth only at 8, 16 or 24 bits, so
    // a 24-bit file stays 24-bit and a 32-bit integer file becomes 32-bit float.
    floatingPointOutput = inputReader->usesFloatingPointData || ! isKeptIntegerDepth (bits);
    bitsPerSample = floatingPointOutput ? 32 : static_cast<int> (bits);
}

FileRenderer::Result FileRenderer::openOutput (const juce::File& output)
{
    // Drops any writer and temporary file from an earlier open().
    abandon();
    outputFile = output;
    const auto folder = output.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory())
        return { Error::outputUnwritable, "could not create output directory: " + folder.getFullPathName() };

    // The render goes to a temporary file and replaces the target only once it is complete, so a
    // failed or cancelled render leaves an existing output untouched.
    temporaryFile = std::make_unique<juce::TemporaryFile> (output);
    auto stream = temporaryFile->getFile().createOutputStream();

    if (stream == nullptr || stream->failedToOpen())
        return fail (Error::outputUnwritable, "could not open for writing: " + output.getFullPathName());

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), bitsPerSample, {}, 0));

    // On failure the stream is still owned here and is freed on return.
    if (writer != nullptr)
        stream.release(); // the writer owns it now

    if (writer == nullptr)
        return fail (Error::outputUnwritable, "could not create a WAV writer for: " + output.getFullPathName());

    return {};
}

FileRenderer::Result FileRenderer::process (const Progress& progress, std::optional<unsigned>)
{
    if (processor == nullptr || inputReader == nullptr || writer == nullptr || temporaryFile == nullptr)
        return fail (Error::writeFailed, "process() needs a successful open() first");

    // The latency extra samples flush the processor's delayed tail, so the output is exactly the
    // input's length.
    const auto total = length + latency;
    juce::AudioBuffer<float> buffer (channels + sidechainChannels, blockSize);
    // At least one channel, so the buffer can be built even when the sidechain has none.
    juce::AudioBuffer<float> sidechainBuffer (std::max (1, sidechainChannels), blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 p = 0; p < total;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, total - p));
        // Avoids reallocating when the last, shorter block shrinks the buffer.
        buffer.setSize (channels + sidechainChannels, n, false, false, true);

        // Past the input's length the reader is asked for samples beyond its end, which the
        // framework's reader fills with silence.
        if (! inputReader->read (buffer.getArrayOfWritePointers(), channels, p, n))
            return fail (Error::inputUnreadable, "reading the input failed at sample " + juce::String (p));

        if (sidechainReader != nullptr)
        {
            sidechainBuffer.clear (0, n);
            // The sidechain is read only up to the input's length. The rest of the block stays
            // cleared, even when the sidechain is longer.
            const auto available = static_cast<int> (std::min<juce::int64> (n, length - p));

            if (available > 0 && ! sidechainReader->read (sidechainBuffer.getArrayOfWritePointers(), sidechainChannels, p, available))
                return fail (Error::sidechainUnreadable, "reading the sidechain failed at sample " + juce::String (p));

            // Sidechain channels follow the input channels in the buffer, matching the bus layout
            // from open().
            for (int ch = 0; ch < sidechainChannels; ++ch)
                buffer.copyFrom (channels + ch, 0, sidechainBuffer, ch, 0, n);
        }

        processor->processBlock (buffer, midi);

        // The first `latency` samples out are the processor's delay, not the input's start.
        const auto from = std::max<juce::int64> (latency, p);

        if (from < p + n)
        {
            const auto offset = static_cast<int> (from - p);
            const auto* const* channelData = buffer.getArrayOfReadPointers();
            // The second pointer is filled only for stereo, since the writer reads just `channels`
            // pointers.
            std::array<const float*, 2> start { channelData[0] + offset, channels > 1 ? channelData[1] + offset : nullptr };

            if (! writer->writeFromFloatArrays (start.data(), channels, static_cast<int> (p + n - from)))
                return fail (Error::writeFailed, "failed while writing: " + outputFile.getFullPathName());
        }

        p += n;

        // A progress callback returning false cancels the render, and fail() deletes the partial
        // output.
        if (progress && ! progress (static_cast<double> (p) / static_cast<double> (total)))
            return fail (Error::cancelled, "cancelled");
    }

    // Destroying the writer finishes and closes the temporary file before it is moved over the
    // target.
    writer.reset();

    if (! temporaryFile->overwriteTargetFileWithTemporary())
        return fail (Error::writeFailed, "could not move the result into place: " + outputFile.getFullPathName());

    temporaryFile.reset();
    return {};
}
