# SPDX-License-Identifier: MIT
'''python-dbusmock's bluez5 template, with a Device1.Pair that asks the pairing client's agent
for the PIN (or passkey) as bluetoothd does; the stock Pair marks the device paired at once.

Each device gets test properties on org.vexmoint.TestPairing, read and written by the test
through org.freedesktop.DBus.Properties:
  Ask       'pin' (RequestPinCode) or 'passkey' (RequestPasskey)
  Expected  the PIN the device takes; added by the test with the mock's AddProperty, the one
            way of setting a value that the mock does not write to its log
  PairCalls how many times Pair was called
  Outcome   '', 'paired', 'wrong' or 'refused <error name>'
'''

import dbus

from dbusmock import mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 the template's constants and methods

TEST_IFACE = 'org.vexmoint.TestPairing'


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='os', out_signature='',
                     sender_keyword='sender')
def RegisterAgent(manager, agent_path, capability, sender=None):
    bluez5.RegisterAgent(manager, agent_path, capability)
    manager.agent_of_sender[sender] = agent_path


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='', sender_keyword='sender')
def Pair(device, sender=None):
    test = device.props[TEST_IFACE]
    test['PairCalls'] = dbus.UInt32(test['PairCalls'] + 1)
    if device.paired:
        raise dbus.exceptions.DBusException('Device already paired',
                                            name='org.bluez.Error.AlreadyExists')
    manager = mockobject.objects['/org/bluez']
    agent_path = manager.agent_of_sender.get(sender) or manager.default_agent
    if agent_path is None:
        test['Outcome'] = 'refused no agent'
        raise dbus.exceptions.DBusException('no agent',
                                            name='org.bluez.Error.AuthenticationFailed')
    agent = dbus.Interface(device.connection.get_object(sender, agent_path, introspect=False),
                           'org.bluez.Agent1')
    try:
        if test['Ask'] == 'passkey':
            answer = '%04d' % int(agent.RequestPasskey(dbus.ObjectPath(device.path), timeout=5))
        else:
            answer = str(agent.RequestPinCode(dbus.ObjectPath(device.path), timeout=5))
    except dbus.exceptions.DBusException as e:
        test['Outcome'] = 'refused ' + str(e.get_dbus_name())
        raise dbus.exceptions.DBusException('agent refused',
                                            name='org.bluez.Error.AuthenticationRejected')
    if answer != test.get('Expected'):
        test['Outcome'] = 'wrong'
        raise dbus.exceptions.DBusException('wrong PIN',
                                            name='org.bluez.Error.AuthenticationFailed')
    test['Outcome'] = 'paired'
    bluez5.Pair(device)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='s')
def AddDevice(self, adapter_device_name, device_address, alias):
    path = bluez5.AddDevice(self, adapter_device_name, device_address, alias)
    device = mockobject.objects[path]
    device.methods[DEVICE_IFACE]['Pair'] = ('', '', Pair, Pair)
    device.props[TEST_IFACE] = {
        'Ask': dbus.String('pin'),
        'PairCalls': dbus.UInt32(0),
        'Outcome': dbus.String(''),
    }
    return path


def load(mock, parameters):
    bluez5.load(mock, parameters)
    manager = mockobject.objects['/org/bluez']
    manager.agent_of_sender = {}
    manager.methods[AGENT_MANAGER_IFACE]['RegisterAgent'] = ('os', '', RegisterAgent,
                                                             RegisterAgent)
