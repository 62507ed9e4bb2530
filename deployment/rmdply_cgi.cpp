// rmdply_cgi.cpp: the remote-deployment request object.
#include "deployment/rmdply_cgi.h"

#include <cstdio>
#include <cstring>

#include "common/request_payload.h"
#include "services/docwalk.h"

CRmDply::CRmDply(const CGIParamList& params) : CFieldKitCgi(params) {
  requestPayload_ = ReadRequestPayload(params_, kRmDplyPayloadWords);
}

CRmDply::~CRmDply() {
  // The account password read from the payload does not outlive the request.
  explicit_bzero(password_, sizeof password_);
}

void CRmDply::TakeUpload(uint32_t size, std::unique_ptr<uint8_t[]> data, std::u16string name) {
  uploadSize_ = size;
  uploadData_ = std::move(data);
  uploadName_ = std::move(name);
}
