/*
 * Runs a CdpClient over a MemoryStream whose incoming bytes are prepared replies, each wrapped in
 * a WebSocket text frame. The small builders make the reply messages, ScriptedBrowser loads them
 * and owns the client, and sent() turns the frames the client wrote back into JSON. A reply names
 * the id of the call it answers, so a test has to know the client's numbering in advance.
 */
#pragma once

// Tests of the section flows: a CDP client whose browser is a fixed script of replies, and the
// calls the client sent. When the script runs out the browser has closed the connection.

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cdp/client.hpp"
#include "cdp/memory_stream.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace vistrel::cdp::test {

inline std::string server_text_frame(std::string_view payload) {
  // 0x81 is the final-fragment bit with opcode 1: a whole text message in one frame. Frames from a
  // server carry no mask, so the payload follows the length directly.
  std::string frame(1, '\x81');
  frame.reserve(payload.size() + 10);
  // The length takes the shortest of three forms, the longer two in big-endian order. A payload of
  // 300 bytes gives 126, 1, 44, since 300 is 256 + 44.
  if (payload.size() <= 125) {
    frame.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xffff) {
    frame.push_back(126);
    for (int shift : {8, 0}) frame.push_back(static_cast<char>(payload.size() >> shift & 0xff));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(static_cast<char>(payload.size() >> shift & 0xff));
    }
  }
  frame.append(payload);
  return frame;
}

// {"id": id, "result": result}.
inline std::string reply(int id, std::string_view result) {
  return fmt::format(R"({{"id":{},"result":{}}})", id, result);
}
inline std::string error_reply(int id) {
  return fmt::format(R"({{"id":{},"error":{{"code":-32000,"message":"refused"}}}})", id);
}
// The reply to a page script that returned the JSON text `found`.
inline std::string evaluated(int id, std::string_view found) {
  // The found text is encoded once more as a JSON string, because the script's result is a string
  // that merely contains JSON.
  return reply(
      id, fmt::format(R"({{"result":{{"type":"string","value":{}}}}})", json::json_string(found)));
}

class ScriptedBrowser {
 public:
  explicit ScriptedBrowser(const std::vector<std::string>& replies) {
    std::vector<std::string> frames;
    for (const std::string& message : replies) frames.push_back(server_text_frame(message));
    auto stream = std::make_unique<MemoryStream>(std::move(frames));
    // The address is taken before the stream moves into the client. The pointer does not own the
    // stream and is good only while client_ lives.
    stream_ = stream.get();
    client_ = std::make_unique<CdpClient>(WsConnection(std::move(stream), "", 8388608, 5));
  }

  CdpClient& client() { return *client_; }

  // The calls sent so far, as parsed JSON.
  std::vector<json::Value> sent() const {
    std::vector<json::Value> calls;
    std::string bytes = stream_->written();
    std::size_t at = 0;
    while (at + 2 <= bytes.size()) {
      // Client frames set the top bit of this byte to announce a mask; it is stripped to leave the
      // length.
      std::uint64_t length = static_cast<unsigned char>(bytes[at + 1]) & 0x7f;
      std::size_t header = 2;
      if (length >= 126) {
        std::size_t width = length == 126 ? 2 : 8;
        length = 0;
        for (std::size_t i = 0; i < width; ++i) {
          length = length << 8 | static_cast<unsigned char>(bytes[at + 2 + i]);
        }
        header += width;
      }
      std::string mask = bytes.substr(at + header, 4);
      std::string payload = bytes.substr(at + header + 4, length);
      // The four mask bytes repeat over the payload, and applying the same XOR again restores the
      // text.
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
      // Frames with an opcode other than text are stepped over and do not appear as calls.
      if ((bytes[at] & 0x0f) == 1) calls.push_back(json::parse_value(payload).value());
      at += header + 4 + length;
    }
    return calls;
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const json::Value& call : sent()) names.push_back(*call.find("method")->as_string());
    return names;
  }

 private:
  MemoryStream* stream_ = nullptr;
  std::unique_ptr<CdpClient> client_;
};

inline CallBudget soon() { return {base::deadline_after(5000), 1000}; }

}  // namespace vistrel::cdp::test
