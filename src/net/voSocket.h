#pragma once

// The transport in one include: connections, the network stream, socket errors.
#include "net/voConnection.h"
#include "net/voNetworkStream.h"
#include "net/voSocketUtils.h"
