/*
 * Builds replies: Text goes through Of and Of through Shared, so their bodies are views into a
 * shared string, while Later stores only a function.
 */
#include "webroute.h"

SWebReply SWebReply::Of(int status, std::string contenttype, std::string body) {
  auto text = std::make_shared<const std::string>(std::move(body));
  // Read before the call, since text could be moved from before a later argument is evaluated.
  const size_t size = text->size();
  return Shared(status, std::move(contenttype), std::move(text), 0, size);
}

SWebReply SWebReply::Text(int status, std::string text) {
  return Of(status, "text/plain; charset=utf-8", std::move(text));
}

SWebReply SWebReply::Shared(int status, std::string contenttype,
                            std::shared_ptr<const std::string> shared, size_t at, size_t size) {
  SWebReply reply;
  reply.status = status;
  reply.contenttype = std::move(contenttype);
  // A size past the end is cut to what is left; an at beyond the end throws std::out_of_range.
  reply.body = std::string_view(*shared).substr(at, size);
  reply.owner = std::move(shared);
  return reply;
}

SWebReply SWebReply::Later(std::function<void(Finish)> start) {
  SWebReply reply;
  reply.later = std::move(start);
  return reply;
}
