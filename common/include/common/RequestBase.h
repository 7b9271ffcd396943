// The base of a component notified by both transfer engines (the web API
// derives from it); it implements none of the four notifications.
#pragma once

#include "common/DownLoader.h"
#include "common/UpLoader.h"

class RequestBase : public QXNET::IDownloadNotify, public QXNET::IUploadNotify {
 public:
  RequestBase() = default;
  ~RequestBase() override = default;
};
