// The client's engine with the reference receive loop as its worker
// (bench/reference_receiver.cpp); the client's own stop (kClientSide.stop) ends it.
#pragma once

void StartBenchReferenceClient(void);
