#include "signalling/MessageHandler.h"

CMessageHandler::CMessageHandler() = default;
CMessageHandler::~CMessageHandler() = default;

std::string CMessageHandler::BuildHeartBeat() const { return "{\"cmdType\":\"KrvHeartBeat\",\"cmdParam\":{}}"; }
