// fieldkit_cgi.cpp: the deployment program's request object and the
// hand-over of remote-deployment requests.
#include "deployment/fieldkit_cgi.h"

#include <memory>

#include "common/request_payload.h"
#include "deployment/rmdply_cgi.h"

CFieldKitCgi::CFieldKitCgi() {
  if (commandName_ != "1") requestPayload_ = ReadRequestPayload(params_, kPayloadWords);
}

CFieldKitCgi::CFieldKitCgi(const CGIParamList& params) : CCGI(params) {}

void CFieldKitCgi::ReadSessionParameters() {
  CCGI::ReadSessionParameters();
  if (params_.HasParam("xml")) requestXml_ = params_.GetValue("xml");
}

int CFieldKitCgi::Run() {
  if (!IsDeploymentFrontDoor() || commandName_ != "1") return CCGI::Run();
  CGIParamList handedOver = params_;
  handedOver.SetValue("req", params_.GetValue("type"));
  const auto deploy = std::make_unique<CRmDply>(handedOver);
  // The hand-over is the same request: its cookie and address go with it.
  deploy->sessionSecret_ = sessionSecret_;
  deploy->remoteAddr_ = remoteAddr_;
  if (uploadData_) deploy->TakeUpload(uploadSize_, std::move(uploadData_), uploadName_);
  return deploy->Run();
}
