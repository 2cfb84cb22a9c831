// Lookahead queues and the slice-type decision steps.
#include "encoder/lookahead/Lookahead.h"
#include "common/picture/TComPic.h"
#include "encoder/api/TEncCfg.h"
#include "encoder/lookahead/slicetype.h"

#include <iterator>

namespace zolt {

Lookahead::Lookahead(TEncCfg* config) : cfg(config), numDecided(0)
{
}

void Lookahead::addPicture(TComPic* pic)
{
    Lowres& lowres = pic->getLowres();
    lowres.init(pic->getPicYuvOrg());
    lowres.poc = pic->getPOC();
    inputQueue.push_back(pic);
    if ((int)inputQueue.size() >= std::max(1, cfg->param.lookaheadDepth))
        slicetypeDecide();
}

void Lookahead::flush()
{
    // every waiting picture, so that idle frame encoders can take them all at once
    while (!inputQueue.empty())
        slicetypeDecide();
}

void Lookahead::slicetypeDecide()
{
    TComPic* first[2] = { inputQueue.front(), NULL };
    int pocs[2] = { first[0]->getPOC(), 0 };
    int queued = 1;
    if (inputQueue.size() > 1)
    {
        first[1] = *std::next(inputQueue.begin());
        pocs[1] = first[1]->getPOC();
        queued = 2;
    }
    SliceTypeStep step = decideSliceTypes(numDecided, cfg->param.keyframeMax, cfg->param.bframes, pocs, queued);
    for (int i = 0; i < step.count; i++)
    {
        TComPic* pic = first[step.index[i]];
        pic->getLowres().sliceType = step.type[i];
        outputQueue.push_back(pic);
        numDecided++;
    }
    for (int i = 0; i < step.count; i++)
        inputQueue.pop_front();
}

} // namespace zolt
