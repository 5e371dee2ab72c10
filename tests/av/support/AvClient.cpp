// AvClient.cpp - callbacks into records.
#include "AvClient.h"

namespace sluice::avtest {

// m_stream stays null when the library cannot make an instance, and Start and Stop use it without
// a check, so a test has to look at stream() first. Both callbacks get `this` as their user value,
// so the client must stay at one address while the stream lives.
AvClient::AvClient(const std::string& url) : m_url(url) {
    m_stream = Sluice_CreateInstance(url.c_str());
    if (m_stream != nullptr) {
        m_stream->SetDataCallBack(reinterpret_cast<intptr_t>(&AvClient::OnData),
                                  reinterpret_cast<intptr_t>(this));
        m_stream->SetMsgCallBack(reinterpret_cast<intptr_t>(&AvClient::OnMessage),
                                 reinterpret_cast<intptr_t>(this));
    }
}

// The instance goes first, while the lock and the records its callbacks use still exist, since
// members are destroyed after this body. Release() sets the pointer to null, which keeps a stream
// the test destroyed from being destroyed twice.
AvClient::~AvClient() {
    if (m_stream != nullptr) {
        Sluice_DestroyInstance(m_stream);
    }
}

intptr_t AvClient::Start(const std::string& options) {
    return m_stream->StartStream(reinterpret_cast<intptr_t>(m_url.c_str()),
                                 reinterpret_cast<intptr_t>(options.c_str()), 0);
}

void AvClient::OnData(intptr_t user, const SluiceFrame* frame) {
    auto* self = reinterpret_cast<AvClient*>(user);
    // A frame without the stream field is recorded with 0, which reads no memory beyond what the
    // frame declares.
    const uint32_t stream = SLUICE_FRAME_HAS(frame, stream) ? frame->stream : 0;
    Got got{frame->kind,  frame->codec,  frame->flags, frame->pts, frame->sequence,
            frame->width, frame->height, stream,       {}};
    // The bytes are copied into the record, so a Got does not depend on the frame's buffer. A
    // frame of length 0 is still recorded, with empty data.
    if (frame->length > 0) {
        got.data.assign(frame->data, frame->data + frame->length);
    }
    {
        // The lock covers only the append and is free again before onFrame runs, so that hook can
        // call Frames() or Messages() without locking the same mutex twice.
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_frames.push_back(got);
    }
    if (self->onFrame) {
        self->onFrame(got);
    }
    // Waiters are woken after onFrame and under the lock: a waiter's condition may read what
    // onFrame changed, and one woken before the change would go back to sleep for its whole
    // timeout.
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_changed.notify_all();
}

void AvClient::OnMessage(intptr_t user, int32_t code, intptr_t detail) {
    auto* self = reinterpret_cast<AvClient*>(user);
    {
        std::lock_guard<std::mutex> guard(self->m_lock);
        const bool reason = code == SLUICE_MSG_REASON;
        if (reason) {
            self->m_reasons.emplace_back(reinterpret_cast<const char*>(detail));
        }
        self->m_messages.push_back({code, reason ? 0 : detail});  // a text lives only for the call
    }
    if (self->onMessage) {
        self->onMessage(code, detail);
    }
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_changed.notify_all();
}

bool AvClient::WaitUntil(
    const std::function<bool(const std::vector<Got>&, const std::vector<Message>&)>& done,
    std::chrono::milliseconds timeout) {
    // `done` runs with m_lock held, so it must use its two arguments: calling Frames() or Codes()
    // from it would deadlock. It is tested before the first wait, and again at the timeout, whose
    // result is returned.
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return done(m_frames, m_messages); });
}

// Messages are never cleared, so one recorded before this call counts too, even from an earlier
// run of the same client.
bool AvClient::WaitMessage(int32_t code, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [code](const std::vector<Got>&, const std::vector<Message>& messages) {
            for (const Message& m : messages) {
                if (m.code == code) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

bool AvClient::WaitStopped(std::chrono::milliseconds timeout) {
    return WaitMessage(SLUICE_MSG_STOPPED, timeout);
}

std::vector<Got> AvClient::Frames() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::vector<Got> AvClient::Video() {
    std::vector<Got> video;
    // Frames() returns a copy, so moving out of its elements leaves m_frames whole.
    for (Got& got : Frames()) {
        if (got.kind == SLUICE_MEDIA_VIDEO && !got.data.empty()) {
            video.push_back(std::move(got));
        }
    }
    return video;
}

std::vector<Message> AvClient::Messages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::vector<int32_t> AvClient::Codes() {
    std::vector<int32_t> codes;
    for (const Message& m : Messages()) {
        codes.push_back(m.code);
    }
    return codes;
}

std::vector<std::string> AvClient::Reasons() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reasons;
}

// INTPTR_MIN marks a code that never came, because 0 can be a real detail.
intptr_t AvClient::Detail(int32_t code) {
    for (const Message& m : Messages()) {
        if (m.code == code) {
            return m.detail;
        }
    }
    return INTPTR_MIN;
}

}  // namespace sluice::avtest
