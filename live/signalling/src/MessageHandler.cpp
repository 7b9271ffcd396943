#include "signalling/MessageHandler.h"

CMessageHandler::CMessageHandler() = default;
CMessageHandler::~CMessageHandler() = default;
