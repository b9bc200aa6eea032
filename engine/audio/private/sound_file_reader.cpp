/*
 * Decodes sound files with libsndfile while the bytes come from the engine's file bridge. Open
 * hands libsndfile a table of callbacks and the bridge file as their user pointer, and later reads
 * and seeks come back through them. The file must therefore outlive the decoder handle.
 */
#include "engine/audio/private/sound_file_reader.h"

#include <sndfile.h>

#include <fmt/format.h>

#include "engine/audio/private/audio_log_bridge.h"

namespace kavo::audio {

namespace {

// libsndfile's virtual I/O, each call one operation of the file bridge.
sf_count_t VioLength(void* user) {
    std::uint64_t size = 0;
    (void)vfs_file_bridge::Info(*static_cast<VfsSoundFile*>(user), &size);
    return static_cast<sf_count_t>(size);
}

sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<VfsSoundFile*>(user);
    const VfsSeekOrigin origin = whence == SEEK_CUR   ? VfsSeekOrigin::Current
                                 : whence == SEEK_END ? VfsSeekOrigin::End
                                                      : VfsSeekOrigin::Start;
    if (vfs_file_bridge::Seek(file, offset, origin) != AudioResult::Success) {
        return -1;
    }
    // libsndfile expects the new absolute position, not the offset it passed, so the cursor is
    // read back after the seek.
    std::int64_t cursor = 0;
    (void)vfs_file_bridge::Tell(file, &cursor);
    return cursor;
}

sf_count_t VioRead(void* destination, sf_count_t count, void* user) {
    // A negative count would turn into a huge size in the cast below.
    if (count <= 0) {
        return 0;
    }
    std::size_t read = 0;
    (void)vfs_file_bridge::Read(*static_cast<VfsSoundFile*>(user), destination, static_cast<std::size_t>(count),
                                &read);
    return static_cast<sf_count_t>(read);
}

sf_count_t VioWrite(const void* source, sf_count_t count, void* user) {
    std::size_t written = 0;
    (void)vfs_file_bridge::Write(*static_cast<VfsSoundFile*>(user), source, static_cast<std::size_t>(count), &written);
    return static_cast<sf_count_t>(written);
}

sf_count_t VioTell(void* user) {
    std::int64_t cursor = 0;
    (void)vfs_file_bridge::Tell(*static_cast<VfsSoundFile*>(user), &cursor);
    return cursor;
}

SF_VIRTUAL_IO g_vio{VioLength, VioSeek, VioRead, VioWrite, VioTell};

}  // namespace

AudioResult SoundFileReader::Open(const std::string& path, const AudioLogBridge& log,
                                  std::unique_ptr<SoundFileReader>* out) {
    std::unique_ptr<VfsSoundFile> file;
    if (const AudioResult opened = vfs_file_bridge::Open(path.c_str(), kVfsOpenRead, &file);
        opened != AudioResult::Success) {
        return opened;
    }
    SF_INFO info{};
    // The decoder keeps the raw pointer while `file` stays the owner. Moving the unique_ptr into
    // the reader later does not change the object's address, so the callbacks still reach it.
    SNDFILE* sndfile = sf_open_virtual(&g_vio, SFM_READ, &info, file.get());
    if (sndfile == nullptr) {
        log.Post(LibraryLogLevel::Error, fmt::format("libsndfile: '{}': {}", path, sf_strerror(nullptr)));
        return AudioResult::InvalidFile;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        // No reader owns the decoder yet, so it is closed by hand, while `file` is still alive.
        sf_close(sndfile);
        return AudioResult::InvalidFile;
    }
    std::unique_ptr<SoundFileReader> reader(new SoundFileReader());
    reader->m_file = std::move(file);
    reader->m_sndfile = sndfile;
    reader->m_channels = static_cast<std::uint32_t>(info.channels);
    reader->m_sampleRate = static_cast<std::uint32_t>(info.samplerate);
    reader->m_announcedFrames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    *out = std::move(reader);
    return AudioResult::Success;
}

SoundFileReader::~SoundFileReader() {
    // The destructor body runs before the members are destroyed, so m_file still exists for any
    // callback made during the close.
    if (m_sndfile != nullptr) {
        sf_close(m_sndfile);
    }
}

std::size_t SoundFileReader::ReadFrames(float* out, std::size_t frames) {
    // Counts are in frames, not floats: 16384 stereo frames need room for 32768 floats in `out`. A
    // negative result is reported as 0.
    const sf_count_t read = sf_readf_float(m_sndfile, out, static_cast<sf_count_t>(frames));
    return read > 0 ? static_cast<std::size_t>(read) : 0;
}

// sf_seek returns the new frame position or -1, so 0 means the start was reached.
bool SoundFileReader::Rewind() { return sf_seek(m_sndfile, 0, SEEK_SET) == 0; }

}  // namespace kavo::audio
