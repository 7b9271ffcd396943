// The class service's web API and the dispatcher of its replies. Neither
// holds state yet; replies arrive on the request engine's worker.
#pragma once

class CWebRequest {
 public:
  CWebRequest();
  virtual ~CWebRequest();
  CWebRequest(const CWebRequest&) = delete;
  CWebRequest& operator=(const CWebRequest&) = delete;
};

class CWebResponseDispatcher {
 public:
  CWebResponseDispatcher();
  ~CWebResponseDispatcher();
};
