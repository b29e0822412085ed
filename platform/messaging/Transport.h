// The transport between processes, for code that uses several of its parts:
//   Server.h          the application's listening socket and the process's I/O thread
//   ConnectionSet.h   which thread reads which server connection; requests to their loopers
//   ServerConnection.h one accepted connection: its replies waiting to go out, its receive buffer
//   ReplyTargets.h    where the answer to a delivered request goes
//   ClientPool.h      requests to other processes over pooled client connections
//   LocalSend.h       requests to handlers of this process
//   ProcessIdentity.h this process's id and start time
// The socket of an application is named by SocketPathFor (AppRegistry.h). Private to the
// messaging library (tests may use it). The wire protocol is described in docs/protocol.md.
#pragma once

#include "messaging/AppRegistry.h"
#include "messaging/ClientPool.h"
#include "messaging/ConnectionSet.h"
#include "messaging/LocalSend.h"
#include "messaging/ProcessIdentity.h"
#include "messaging/Server.h"
