#include "classroom/WebRequest.h"

CWebRequest::CWebRequest() = default;
CWebRequest::~CWebRequest() = default;

CWebResponseDispatcher::CWebResponseDispatcher() = default;
CWebResponseDispatcher::~CWebResponseDispatcher() = default;
