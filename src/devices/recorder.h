#pragma once
// Recording what the program plays into a WAV file: 44100 Hz, stereo, 24-bit PCM.
//
// The audio thread hands each block to the recorder through a lock-free ring of 262144 stereo frames
// (about 5.9 s); the recorder's writer thread drains it every 50 ms in chunks of at most 4096 frames,
// converts them and writes them; stopping finishes the header. When the file cannot be written (a
// full disk, a removed drive), the recording stops by itself: the file is cut to the whole frames
// written, its header says so, and the failure can be asked for.
//
// Threads: start, stop and the status on the window thread; `recordFrames` on the audio thread.

#include <cstdint>
#include <filesystem>
#include <string>

#include "devices/recording_file.h"
#include "play/output_chain.h"

namespace rellisk {

struct Recorder;

inline constexpr int64_t kRecorderRingFrames = 262144;

// A recorder writing into path, or none with "The file could not be opened for writing." (the file
// cannot be created, its header cannot be written, or memory is short). Window thread.
Recorder* startRecorder(const std::filesystem::path& path, std::string* message,
                        const RecordingFileBackend& backend = systemRecordingFile());

// Writes what is still in the ring, finishes the header and frees the recorder; null does nothing.
// False with the failure's message when the file could not be written fully (it then holds the whole
// frames written before the failure). Window thread, after the recorder has left the tap.
bool stopRecorder(Recorder* recorder, std::string* message = nullptr);

// Copies up to n frames into the ring and returns how many it took: what does not fit is dropped.
// Audio thread; never blocks or allocates.
int32_t recordFrames(Recorder* recorder, const float* left, const float* right, int32_t n) noexcept;

// True once writing has failed and the recording has stopped, with the message "The recording
// stopped: the file could not be written (error %lu)." and the reason in words. Any thread.
bool recorderFailed(const Recorder* recorder, std::string* message = nullptr);

// The portable half of the Record command, on the tap the output chain reads. Window thread.
// Starts a recorder and makes it the tap's sink; false with startRecorder's message when it cannot
// start. A recording still running is stopped first, its file finished.
bool startRecording(RecordingTap& tap, const std::filesystem::path& path, std::string* message,
                    const RecordingFileBackend& backend = systemRecordingFile());
// Takes the recorder out of the tap and stops it; stopRecorder's result and message. True when
// nothing was recording.
bool stopRecording(RecordingTap& tap, std::string* message = nullptr);
// The recorder in the tap, or none.
Recorder* tappedRecorder(RecordingTap& tap);

}  // namespace rellisk
