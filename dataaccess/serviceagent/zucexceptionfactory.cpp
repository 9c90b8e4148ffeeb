/*
 * Turns an error id into a thrown exception: the range picks the class, and that class's
 * ErrorCodeAsEnum picks the code.
 */
#include "serviceagent/zucexceptionfactory.h"

#include "serviceagent/zucexceptionquorbin.h"
#include "serviceagent/zucexceptiontalvorserver.h"

namespace {

constexpr unsigned int kOutOfRangeLine = 53;

}  // namespace

namespace ServiceAgent {

void ThrowFromErrorId(int errorId, const CStringW& file, unsigned int line) {
  if (errorId < 100) {
    throw ZuCExceptionTalvorServer(ZuCExceptionTalvorServer::ErrorCodeAsEnum(errorId), file, line);
  }
  if (errorId >= 101 && errorId <= 199) {
    throw ZuCExceptionQuorbin(ZuCExceptionQuorbin::ErrorCodeAsEnum(errorId), file, line);
  }
  // Id 100 and ids from 200 up end here; zero and negative ids took the first branch.
  throw CbException(CStringW(__FILE__), kOutOfRangeLine);
}

}  // namespace ServiceAgent
