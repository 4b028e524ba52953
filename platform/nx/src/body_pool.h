// Storage for a scene's rigid bodies in blocks of many, so that Bullet's
// passes over its bodies walk memory in order (bodies made one by one
// with new land among the other objects of their actors, and a pass over a
// thousand of them then touches many more cache lines).
#pragma once

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <new>
#include <vector>

namespace nxbt
{

class BodyPool
{
  public:
    BodyPool() = default;
    BodyPool(const BodyPool&) = delete;
    BodyPool& operator=(const BodyPool&) = delete;

    btRigidBody* make(const btRigidBody::btRigidBodyConstructionInfo& info)
    {
        if (m_free.empty())
            addBlock();
        Slot* slot = m_free.back();
        m_free.pop_back();
        return new (slot->bytes) btRigidBody(info);
    }

    void release(btRigidBody* body)
    {
        body->~btRigidBody();
        m_free.push_back(reinterpret_cast<Slot*>(body));
    }

  private:
    static constexpr size_t kPerBlock = 256;
    struct alignas(alignof(btRigidBody)) Slot
    {
        unsigned char bytes[sizeof(btRigidBody)];
    };

    void addBlock()
    {
        m_blocks.push_back(std::make_unique<Slot[]>(kPerBlock));
        // Taken from the back: the block's slots in address order.
        for (size_t i = kPerBlock; i-- > 0;)
            m_free.push_back(&m_blocks.back()[i]);
    }

    std::vector<std::unique_ptr<Slot[]>> m_blocks;
    std::vector<Slot*> m_free;
};

// Gives a body back to its scene's pool.
struct BodyRelease
{
    BodyPool* pool = nullptr;
    void operator()(btRigidBody* body) const { pool->release(body); }
};
using PooledBody = std::unique_ptr<btRigidBody, BodyRelease>;

} // namespace nxbt
