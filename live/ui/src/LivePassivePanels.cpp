/*
 * Each of the two panels fills itself from its own layout resource on creation.
 */
#include "ui/LivePassivePanels.h"

int CSharingScreenContainerWnd::OnCreate(void*) {
  CreateChildren(L"<include src=\"LAYOUT:XML_SHARINGSCREEN_CONTAINER\" />");
  return 0;
}

int CStartClassContainerWnd::OnCreate(void*) {
  CreateChildren(L"<include src=\"LAYOUT:XML_STARTCLASS_CONTAINER\" />");
  return 0;
}
