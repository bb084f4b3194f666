// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileRenderer.h"

#include "AudioInputFile.h"
#include "Int32WavWriter.h"
#include "OutputFolder.h"
#include "PartialFile.h"
#include "PluginProcessor.h"

namespace
{
bool isSameFile (const juce::File& a, const juce::File& b)
{
    // Full paths compared without regard to letter case, so "Take.wav" and "take.wav" count as the
    // same file.
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

bool isKeptIntegerDepth (unsigned int bits)
{
    // Integer depths a WAV output keeps as they are; a 20-bit input, for instance, is written as
    // 32-bit float.
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The framework's WAV writer stores every 32-bit file as floating point; 32-bit integers get ours.
juce::AudioFormatWriter* createWavWriter (std::unique_ptr<juce::OutputStream>& stream, double rate, int channels, int bits,
                                          bool floatingPoint, const juce::StringPairArray& metadata)
{
    juce::AudioFormatWriter* writer = nullptr;

    // 32-bit integer goes to Int32WavWriter, which is given no metadata.
    if (FileRenderer::isOwn32BitIntegerWav (bits, floatingPoint))
        writer = new Int32WavWriter (stream.get(), rate, static_cast<unsigned int> (channels));
    else
        writer = juce::WavAudioFormat().createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, metadata, 0);

    // Only a writer that was made takes the stream; otherwise the unique_ptr still owns it and
    // deletes it.
    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}

juce::AudioFormatWriter* createFlacWriter (std::unique_ptr<juce::OutputStream>& stream, double rate, int channels, int bits)
{
    auto* writer = juce::FlacAudioFormat().createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, 0);

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}
} // namespace

const char* FileRenderer::pageKeyOf (Error e) noexcept
{
    // Only the errors the export panel has text for get a key; none and the rest fall through to
    // "unknown".
    switch (e)
    {
        case Error::inputUnreadable: return "inputUnreadable";
        case Error::unsupportedChannels: return "unsupportedChannels";
        case Error::sameFile: return "sameFile";
        case Error::outputUnwritable: return "outputUnwritable";
        case Error::writeFailed: return "writeFailed";
        case Error::none:
        case Error::sidechainUnreadable:
        case Error::sidechainRateMismatch:
        case Error::layoutRejected:
        case Error::cancelled:
        case Error::refused:
        case Error::missedAsPublished: break;
    }

    return "unknown";
}

FileRenderer::FileRenderer (TolvaneProcessor& processorToUse) : processor (&processorToUse)
{
    formatManager.registerBasicFormats();
}

void FileRenderer::addFormat (std::unique_ptr<juce::AudioFormat> format)
{
    // Passing false keeps an added format from becoming the manager's default format.
    formatManager.registerFormat (format.release(), false);
}

void FileRenderer::addOutputFormat (const juce::String& extension, WriterFactory factory)
{
    outputFormats.emplace_back (extension, std::move (factory));
}

FileRenderer::~FileRenderer()
{
    // abandon runs first so the writer closes and an unfinished temporary file is deleted before
    // the readers go.
    abandon();
    sidechainReader.reset();
    inputReader.reset();
}

juce::AudioChannelSet FileRenderer::channelSetFor (int channelCount)
{
    // A count of 0 gives a disabled bus (no sidechain), 1 gives mono, and any larger count stereo.
    if (channelCount <= 0)
        return juce::AudioChannelSet::disabled();

    return channelCount == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

void FileRenderer::abandon()
{
    // The writer is reset first so it closes its stream before the file under it is deleted.
    writer.reset();

    if (temporaryFile != nullptr)
        temporaryFile->deleteTemporaryFile();

    temporaryFile.reset();
}

FileRenderer::Result FileRenderer::fail (Error error, const juce::String& message)
{
    // Every failure passes through abandon, so no partial output is left behind.
    abandon();
    return { error, message };
}

FileRenderer::Result FileRenderer::open (const juce::File& input, const juce::File& sidechain, const juce::File& output)
{
    const auto hasSidechain = sidechain != juce::File();

    // Checked before anything is opened, so a refused output never leaves a partial file.
    if (isSameFile (output, input) || (hasSidechain && isSameFile (output, sidechain)))
        return { Error::sameFile, "the output would overwrite an input: " + output.getFullPathName() };

    // The main input must be mono or stereo; any other channel count is reported as
    // unsupportedChannels.
    auto opened = AudioInputFile::open (formatManager, input, AudioInputFile::Channels::monoOrStereo, true);

    if (! opened.ok())
        return { opened.problem == AudioInputFile::Problem::unsupportedChannels ? Error::unsupportedChannels : Error::inputUnreadable,
                 opened.message };

    inputReader = std::move (opened.reader);
    const auto inputChannels = static_cast<int> (inputReader->numChannels);

    sampleRate = inputReader->sampleRate;
    channels = inputChannels;
    length = inputReader->lengthInSamples;
    // Cleared so that opening again without a sidechain does not keep one from an earlier open.
    sidechainChannels = 0;
    sidechainReader.reset();

    if (hasSidechain)
    {
        auto openedSidechain = AudioInputFile::open (formatManager, sidechain, AudioInputFile::Channels::any, true);

        if (! openedSidechain.ok())
            return { Error::sidechainUnreadable, openedSidechain.message };

        sidechainReader = std::move (openedSidechain.reader);

        // The rates must agree to within a millionth of a hertz: a 44100 Hz sidechain under a
        // 48000 Hz input fails, as nothing is resampled.
        if (std::abs (sidechainReader->sampleRate - sampleRate) > 1.0e-6)
            return { Error::sidechainRateMismatch, "sidechain sample rate " + juce::String (sidechainReader->sampleRate)
                                                       + " does not match the input's " + juce::String (sampleRate) };

        // Only the first two sidechain channels are read: a 6-channel sidechain feeds a stereo
        // bus.
        sidechainChannels = std::min (static_cast<int> (sidechainReader->numChannels), 2);
    }

    juce::AudioProcessor::BusesLayout layout;
    // Main input, then the sidechain bus (disabled when there is none), then a main output
    // matching the input.
    layout.inputBuses.add (channelSetFor (channels));
    layout.inputBuses.add (channelSetFor (sidechainChannels));
    layout.outputBuses.add (channelSetFor (channels));

    if (! processor->setBusesLayout (layout))
        return { Error::layoutRejected, "the processor rejected a " + channelSetFor (channels).getDescription() + " layout with "
                                            + juce::String (sidechainChannels) + " sidechain channels" };

    // The format is chosen before the output opens, so the writer is made with the chosen depth.
    chooseOutputFormat (output);

    if (output == juce::File())
    {
        // An empty output is a measuring render: anything from an earlier open is dropped, and an
        // empty outputFile tells process() not to expect a writer.
        abandon();
        outputFile = juce::File();
    }
    else if (const auto result = openOutput (output); ! result.ok())
    {
        return result;
    }

    // The processor is prepared only after every check passed, at the input's own rate; the
    // latency is read after preparing.
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    latency = processor->getLatencySamples();
    return {};
}

bool FileRenderer::isFlac (const juce::File& output)
{
    return output.hasFileExtension (".flac");
}

const FileRenderer::WriterFactory* FileRenderer::addedWriterFor (const juce::File& output) const
{
    // The first added extension that matches wins, and added formats are checked before FLAC and
    // WAV.
    for (const auto& [extension, factory] : outputFormats)
        if (output.hasFileExtension (extension))
            return &factory;

    return nullptr;
}

void FileRenderer::chooseOutputFormat (const juce::File& output)
{
    const auto bits = inputReader->bitsPerSample;

    if (addedWriterFor (output) != nullptr)
    {
        // An added format always receives 32-bit float, whatever the input's depth.
        floatingPointOutput = true;
        bitsPerSample = 32;
        return;
    }

    if (isFlac (output))
    {
        // FLAC holds integers of 16 or 24 bits: those are kept, anything else becomes 24.
        floatingPointOutput = false;
        // A 16-bit integer input stays 16-bit; 24-bit integer, 8-bit or any float input is written
        // as 24-bit.
        bitsPerSample = ! inputReader->usesFloatingPointData && bits == 16 ? 16 : 24;
        return;
    }

    // 24-bit integer stays 24-bit integer and 32-bit integer stays integer through the own writer;
    // float input or an odd depth becomes 32-bit float.
    floatingPointOutput = inputReader->usesFloatingPointData || ! isKeptIntegerDepth (bits);
    bitsPerSample = floatingPointOutput ? 32 : static_cast<int> (bits);
}

FileRenderer::Result FileRenderer::openOutput (const juce::File& output)
{
    // Any earlier output is dropped before a new one starts.
    abandon();
    outputFile = output;
    const auto folder = output.getParentDirectory();

    if (! vr::makeOutputFolder (folder))
        return { Error::outputUnwritable, "could not create output directory: " + folder.getFullPathName() };

    // The audio goes to a partial file next to the target; the target itself is replaced only once
    // the render ends.
    temporaryFile = std::make_unique<juce::TemporaryFile> (output, vr::partialFileFor (output));
    auto fileStream = temporaryFile->getFile().createOutputStream();

    if (fileStream == nullptr || fileStream->failedToOpen())
        return fail (Error::outputUnwritable, "could not open for writing: " + output.getFullPathName());

    std::unique_ptr<juce::OutputStream> stream = std::move (fileStream);
    if (const auto* added = addedWriterFor (output))
        writer = (*added) (stream.release(), sampleRate, channels);
    else
        writer.reset (isFlac (output) ? createFlacWriter (stream, sampleRate, channels, bitsPerSample)
                                      : createWavWriter (stream, sampleRate, channels, bitsPerSample, floatingPointOutput, wavMetadata));

    if (writer == nullptr)
        return fail (Error::outputUnwritable, "could not create a writer for: " + output.getFullPathName());

    return {};
}

FileRenderer::Result FileRenderer::rideBlock (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& sidechainBuffer,
                                              juce::int64 p, int n)
{
    if (rideSource)
    {
        // A kept ride fills only the main channels: no input read, no input gain, no sidechain and
        // no processor.
        if (! rideSource (buffer.getArrayOfWritePointers(), channels, n))
            return fail (Error::inputUnreadable, "reading the kept ride failed at sample " + juce::String (p));

        return {};
    }

    // Blocks of the tail past the input's length rely on the framework's reader filling samples
    // outside the file with silence.
    if (! inputReader->read (buffer.getArrayOfWritePointers(), channels, p, n))
        return fail (Error::inputUnreadable, "reading the input failed at sample " + juce::String (p));

    // Exactly 1 leaves the samples untouched: a render without staging is the plug-in's.
    if (! juce::exactlyEqual (inputGain, 1.0f))
        for (int ch = 0; ch < channels; ++ch)
            buffer.applyGain (ch, 0, n, inputGain);

    if (sidechainReader != nullptr)
    {
        // Cleared first so that samples past what is read stay silent.
        sidechainBuffer.clear (0, n);
        // Nothing past the input's length is read: with length 10000, p 8192 and n 4096, available
        // is 1808.
        const auto available = static_cast<int> (std::min<juce::int64> (n, length - p));

        if (available > 0 && ! sidechainReader->read (sidechainBuffer.getArrayOfWritePointers(), sidechainChannels, p, available))
            return fail (Error::sidechainUnreadable, "reading the sidechain failed at sample " + juce::String (p));

        // Sidechain channels follow the main ones, as the layout's second input bus expects.
        for (int ch = 0; ch < sidechainChannels; ++ch)
            buffer.copyFrom (channels + ch, 0, sidechainBuffer, ch, 0, n);
    }

    if (automation)
    {
        processFollowingAutomation (buffer, p, n);
        return {};
    }

    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    return {};
}

void FileRenderer::processFollowingAutomation (juce::AudioBuffer<float>& buffer, juce::int64 position, int n)
{
    juce::MidiBuffer midi;

    // A 4096-sample block is processed as 128 stretches of 32; a block of 100 as 32, 32, 32 and 4.
    for (int offset = 0; offset < n; offset += automationStep)
    {
        const auto count = std::min (automationStep, n - offset);
        automation (position + offset);
        // The stretch points into the block's own memory at the offset, so the processor writes
        // its output into the block in place.
        juce::AudioBuffer<float> stretch (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, count);
        processor->processBlock (stretch, midi);
    }
}

FileRenderer::Result FileRenderer::process (const Progress& progress, std::optional<unsigned>)
{
    const auto writing = writer != nullptr && temporaryFile != nullptr;

    // An output was named but no writer exists, so open() failed or never ran.
    if (processor == nullptr || inputReader == nullptr || (outputFile != juce::File() && ! writing))
        return fail (Error::writeFailed, "process() needs a successful open() first");

    // With a processor latency of 512 and a stage latency of 64, delay is 576 and the loop runs
    // 576 samples past the input's end.
    const auto delay = static_cast<juce::int64> (latency) + outputStage.latency;
    const auto total = length + delay;
    juce::AudioBuffer<float> buffer (channels + sidechainChannels, blockSize);
    juce::AudioBuffer<float> sidechainBuffer (std::max (1, sidechainChannels), blockSize);

    for (juce::int64 p = 0; p < total;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, total - p));
        // The last block may be shorter than blockSize; avoidReallocating keeps the memory already
        // held.
        buffer.setSize (channels + sidechainChannels, n, false, false, true);

        if (const auto ridden = rideBlock (buffer, sidechainBuffer, p, n); ! ridden.ok())
            return ridden;

        // The stage sees only the main channels, never the sidechain copy.
        if (outputStage.process)
            outputStage.process (buffer.getArrayOfWritePointers(), channels, n);

        // The first samples out are the processor's and the stage's delay, not the input's start.
        const auto from = std::max<juce::int64> (delay, p);

        if (writing && from < p + n)
        {
            const auto offset = static_cast<int> (from - p);
            const auto* const* channelData = buffer.getArrayOfReadPointers();
            // The input is at most stereo, so two pointers suffice; the null second one is never
            // read for mono since channels is 1.
            std::array<const float*, 2> start { channelData[0] + offset, channels > 1 ? channelData[1] + offset : nullptr };

            if (! writer->writeFromFloatArrays (start.data(), channels, static_cast<int> (p + n - from)))
                return fail (Error::writeFailed, "failed while writing: " + outputFile.getFullPathName());
        }

        p += n;

        // The fraction reaches exactly 1 after the last block; a false answer stops the render and
        // deletes its partial file.
        if (progress && ! progress (static_cast<double> (p) / static_cast<double> (total)))
            return fail (Error::cancelled, "cancelled");
    }

    // A measuring render ends here with nothing to check or move.
    if (! writing)
        return {};

    // An added format's writer ends its file in flush(); the framework's end theirs as they close.
    if (addedWriterFor (outputFile) != nullptr && ! writer->flush())
        return fail (Error::writeFailed, "could not finish: " + outputFile.getFullPathName());

    // The writer is closed so the file is complete before the checks below read it.
    writer.reset();

    // The checks run in a fixed order, acceptance, then published check, then finishing, and any
    // false deletes the partial file.
    if (acceptance && ! acceptance (temporaryFile->getFile()))
        return fail (Error::refused, "refused");

    if (publishedCheck && ! publishedCheck (temporaryFile->getFile()))
        return fail (Error::missedAsPublished, "missed as published");

    if (finishing && ! finishing (temporaryFile->getFile()))
        return fail (Error::writeFailed, "could not finish: " + outputFile.getFullPathName());

    // The target is replaced only after all the checks passed.
    if (! temporaryFile->overwriteTargetFileWithTemporary())
        return fail (Error::writeFailed, "could not move the result into place: " + outputFile.getFullPathName());

    // Reset after the move, so a later abandon has no temporary file left to delete.
    temporaryFile.reset();
    return {};
}
